#pragma once
#include <map>
#include <optional>
#include <string>

#include "cli/CliCommand.h"
#include "common/Result.h"
#include "tags/TagRecord.h"

namespace quaverly::cli {

// quaverly-cli tag: sets the given tags on files, leaving the others alone.
class TagCommand : public CliCommand {
 public:
  const char* Name() const override { return "tag"; }
  const char* Summary() const override { return "set tags of media files"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

// Arguments of the tag verbs: "--name VALUE" options, "--help", "--" and
// files. Each option of `options` takes its value; the result is the usage
// problem, if any.
struct TagVerbArgs {
  std::vector<std::string> files;
  bool help = false;
};
std::optional<std::string> ParseTagVerbArgs(const std::vector<std::string>& args,
                                            const std::map<std::string, std::optional<std::string>*>& options,
                                            TagVerbArgs& parsed);

// The image file for --cover: its bytes and type; an empty path is a cover
// without bytes (removes the cover). Refuses what is not JPEG, PNG or GIF.
ResultOf<CoverArt> ReadCoverImage(const std::string& path);

}  // namespace quaverly::cli
