#pragma once
#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli rip: the tracks of a disc as named rip targets. Only
// --dry-run works so far: it prints the path each track would get.
class RipCommand : public CliCommand {
 public:
  const char* Name() const override { return "rip"; }
  const char* Summary() const override { return "show the file names the tracks of a CD would get (--dry-run)"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

}  // namespace quaverly::cli
