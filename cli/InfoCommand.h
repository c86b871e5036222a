#pragma once
#include <string>

#include "cli/CliCommand.h"
#include "tags/MediaFileInfo.h"

namespace quaverly::cli {

// quaverly-cli info: the format values and tags the file list shows.
class InfoCommand : public CliCommand {
 public:
  const char* Name() const override { return "info"; }
  const char* Summary() const override { return "show the format values and tags of media files"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

// One file as "key: value" lines after a "file:" line.
std::string FormatInfoText(const std::string& path, const MediaFileInfo& info);
// A JSON string literal that stays valid whatever bytes the text holds.
std::string JsonString(const std::string& text);
// One file as a JSON object on one line.
std::string FormatInfoJson(const std::string& path, const MediaFileInfo& info);

}  // namespace quaverly::cli
