#include <cstring>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "app/ConverterApp.h"
#include "app/LibraryHooks.h"
#include "cli/CdCommand.h"
#include "cli/CliCommand.h"
#include "cli/ConvertCommand.h"
#include "cli/EncodersCommand.h"
#include "cli/InfoCommand.h"
#include "cli/LogCheckCommand.h"
#include "cli/Interrupt.h"
#include "cli/RenameCommand.h"
#include "cli/RipCommand.h"
#include "cli/TagCommand.h"

using namespace quaverly::cli;

namespace {

std::vector<std::unique_ptr<CliCommand>> MakeCommands() {
  std::vector<std::unique_ptr<CliCommand>> commands;
  commands.push_back(std::make_unique<ConvertCommand>());
  commands.push_back(std::make_unique<CdCommand>());
  commands.push_back(std::make_unique<InfoCommand>());
  commands.push_back(std::make_unique<TagCommand>());
  commands.push_back(std::make_unique<RenameCommand>());
  commands.push_back(std::make_unique<RipCommand>());
  commands.push_back(std::make_unique<EncodersCommand>());
  commands.push_back(std::make_unique<LogCheckCommand>());
  return commands;
}

void PrintUsage(std::ostream& out, const std::vector<std::unique_ptr<CliCommand>>& commands) {
  out << "Usage: quaverly-cli COMMAND [options] [args]\n"
         "Quaverly's batch audio converter and CD ripper, from the terminal.\n\nCommands:\n";
  for (const auto& c : commands) {
    std::string name = c->Name();
    name.resize(std::max<std::size_t>(name.size(), 10), ' ');
    out << "  " << name << "  " << c->Summary() << "\n";
  }
  out << "\n'quaverly-cli COMMAND --help' describes one command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  quaverly::InstallLibraryHooks();
  const auto commands = MakeCommands();
  if (argc < 2) {
    PrintUsage(std::cerr, commands);
    return kExitUsage;
  }
  const std::string verb = argv[1];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    PrintUsage(std::cout, commands);
    return kExitOk;
  }
  // Owns what the verbs share for the whole run: the CD layer, the debug
  // log's switch, the legacy code page.
  quaverly::CConverterApp app(quaverly::AppPaths::FromEnvironment(), {});
  // One Ctrl+C scheme for every verb: the first press is Stop, a second one
  // ends the program at once.
  const InterruptStop interrupt;
  CliContext context{app.paths(), std::cout, std::cerr, isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1,
                     interrupt.source()};
  for (const auto& c : commands) {
    if (verb != c->Name()) continue;
    const int status = c->Run(std::vector<std::string>(argv + 2, argv + argc), context);
    // A verb that finished before it noticed the stop still reports it.
    return InterruptStop::Pressed() ? kExitInterrupted : status;
  }
  std::cerr << "quaverly-cli: unknown command '" << verb << "'\n";
  PrintUsage(std::cerr, commands);
  return kExitUsage;
}
