#pragma once
#include <string>

#include "cli/CliCommand.h"
#include "tags/MediaFileInfo.h"
#include "tags/TagRecord.h"

namespace quaverly::cli {

// quaverly-cli info: the format values and tags the file list shows.
class InfoCommand : public CliCommand {
 public:
  const char* Name() const override { return "info"; }
  const char* Summary() const override { return "show the format values and tags of media files"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

// One file as "key: value" lines after a "file:" line: the record's values,
// then the tags it has no room for (album artist, disc, composer, cover).
std::string FormatInfoText(const std::string& path, const MediaFileInfo& info, const TagRecord& tags = {});
// One file as a JSON object on one line.
std::string FormatInfoJson(const std::string& path, const MediaFileInfo& info, const TagRecord& tags = {});

}  // namespace quaverly::cli
