#pragma once
#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli cd: the CD drives the ripper sees, the table of contents of
// the disc in one of them, and the extraction of a track.
class CdCommand : public CliCommand {
 public:
  const char* Name() const override { return "cd"; }
  const char* Summary() const override { return "list CD drives, show a disc's table of contents, extract a track"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

}  // namespace quaverly::cli
