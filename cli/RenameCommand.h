#pragma once
#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli rename: renames files after their title, artist or album.
class RenameCommand : public CliCommand {
 public:
  const char* Name() const override { return "rename"; }
  const char* Summary() const override { return "rename media files after their title, artist or album"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

}  // namespace quaverly::cli
