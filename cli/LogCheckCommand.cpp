/*
 * Checks one rip log through rip::CheckSealedFile and turns its three possible answers into a line
 * of text and an exit status.
 */
#include "cli/LogCheckCommand.h"

#include <ostream>

#include "rip/LogSeal.h"

namespace quaverly::cli {

void LogCheckCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli log-check FILE\n"
         "Checks that a rip log still matches its last line \"SHA-256: ...\", the\n"
         "SHA-256 of every byte before it. Anyone can recompute that line, so it shows\n"
         "accidental changes only; it cannot show that nobody edited the log on purpose.\n"
         "Exit status: 0 intact, 1 changed, 2 no SHA-256 line, the file cannot be read,\n"
         "or bad usage.\n";
}

int LogCheckCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintHelp(context.out);
    return kExitOk;
  }
  // A single leading dash is let through, so "-disc.log" is taken as a file; a log whose name
  // starts with "--" has to be given with a path, such as "./--disc.log".
  if (args.size() != 1 || args[0].empty() || args[0].starts_with("--")) {
    context.err << "quaverly-cli log-check: give one rip log\nTry 'quaverly-cli log-check --help'.\n";
    return kExitUsage;
  }
  const std::string& file = args[0];
  switch (rip::CheckSealedFile(file)) {
    case rip::SealCheck::kIntact:
      context.out << file << ": intact\n";
      return 0;
    case rip::SealCheck::kChanged:
      context.out << file << ": changed since it was written (its SHA-256 line does not match)\n";
      return 1;
    case rip::SealCheck::kNoSeal:
      break;
  }
  // kNoSeal covers both a missing line and an unreadable file, so the message has to name both. It
  // goes to the error stream, while the two verdicts go to standard output.
  context.err << "quaverly-cli log-check: " << file << ": no SHA-256 line, or the file cannot be read\n";
  return 2;
}

}  // namespace quaverly::cli
