#pragma once
#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli log-check FILE: whether a rip log still matches its SHA-256 line.
class LogCheckCommand : public CliCommand {
 public:
  const char* Name() const override { return "log-check"; }
  const char* Summary() const override { return "check a rip log against its SHA-256 line"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

}  // namespace quaverly::cli
