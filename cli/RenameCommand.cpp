/*
 * Renames files one after another by a tag read from each. Run parses the arguments with the
 * parser it shares with the tag verb, reads each file's values with one MediaInfoReader, and
 * leaves building the new name to RenameFileByTag. A file that fails sets the exit status, and the
 * loop goes on with the next.
 */
#include "cli/RenameCommand.h"

#include <cstring>
#include <filesystem>
#include <ostream>

#include "cli/TagCommand.h"
#include "pipeline/ConversionJob.h"
#include "cli/StreamLog.h"
#include "tags/MediaInfoReader.h"
#include "tags/RenameByTag.h"

namespace quaverly::cli {

void RenameCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli rename --by title|artist|album FILE...\n"
         "Renames each file in its own folder after the chosen tag, as the file list's\n"
         "rename command does: \"/\", \":\", \"?\", \"<\", \">\", \"|\", \"*\" and '\"' become \"_\",\n"
         "an empty tag gives \"未知\", and a taken name gets the next free _001 suffix.\n"
         "Prints \"OLD -> NEW\" per renamed file. Exit status 1 when a file could not be\n"
         "renamed (it is then left as it was).\n";
}

int RenameCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  const auto usage = [&](const std::string& problem) {
    context.err << "quaverly-cli rename: " << problem << "\n";
    PrintHelp(context.err);
    return kExitUsage;
  };
  std::optional<std::string> by;
  TagVerbArgs parsed;
  if (const auto problem = ParseTagVerbArgs(args, {{"--by", &by}}, parsed)) return usage(*problem);
  if (parsed.help) {
    PrintHelp(context.out);
    return kExitOk;
  }
  // Without --by the optional is empty and equals none of the three words, so a missing option
  // gets the same message as a wrong one.
  if (by != "title" && by != "artist" && by != "album") return usage("--by takes title, artist or album");
  if (parsed.files.empty()) return usage("no file given");

  StreamLogSink notices(context.err, context.err);
  const MediaInfoReader reader(context.paths.programDir, notices);
  int status = kExitOk;
  for (const std::string& path : parsed.files) {
    if (context.stop.stop_requested()) break;
    std::error_code ec;
    // With the error code overload a path that cannot be examined gives false instead of throwing,
    // so it is reported like a missing file.
    if (!std::filesystem::is_regular_file(path, ec)) {
      context.err << "quaverly-cli rename: no such file: " << path << "\n";
      status = kExitFailed;
      continue;
    }
    MediaFileInfo info;
    reader.Read(path, info);
    const char* field = by == "title" ? info.title : by == "artist" ? info.author : info.album;
    const std::string tag(field, strnlen(field, sizeof info.title));
    // The length stops at the array's size, so a type that fills it without a zero byte is still
    // read within bounds.
    const std::string type(info.type, strnlen(info.type, sizeof info.type));
    const RenameOutcome outcome = RenameFileByTag(path, tag, type, MakeUniqueTargetName);
    if (!outcome) {
      context.err << "quaverly-cli rename: cannot rename " << path << ": " << outcome.error.message() << "\n";
      status = kExitFailed;
      continue;
    }
    context.out << path << " -> " << outcome.newPath << "\n";
    // Flushed per file, so output sent to a pipe or file keeps up with the renames already done.
    context.out.flush();
  }
  return status;
}

}  // namespace quaverly::cli
