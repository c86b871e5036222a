#pragma once
#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli rip: the rip job from the terminal, or with --dry-run the
// path each track would get.
class RipCommand : public CliCommand {
 public:
  const char* Name() const override { return "rip"; }
  const char* Summary() const override { return "rip tracks of a CD to WAV, MP3, Ogg, WMA, FLAC or Opus files"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

}  // namespace quaverly::cli
