#pragma once
#include "cli/CliCommand.h"

namespace quaverly::cli {

// quaverly-cli convert: the conversion job and worker of the GUI, driven
// from a terminal.
class ConvertCommand : public CliCommand {
 public:
  const char* Name() const override { return "convert"; }
  const char* Summary() const override { return "convert files to WAV, WMA, MP3, Ogg Vorbis, FLAC or Opus"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

}  // namespace quaverly::cli
