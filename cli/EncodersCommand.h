#pragma once
#include <string>
#include <vector>

#include "cli/CliCommand.h"
#include "rip/EncoderFactory.h"

namespace quaverly::cli {

// quaverly-cli encoders: the rip encoder types with their modules' state.
class EncodersCommand : public CliCommand {
 public:
  const char* Name() const override { return "encoders"; }
  const char* Summary() const override { return "list the encoders a CD rip can use"; }
  void PrintHelp(std::ostream& out) const override;
  int Run(const std::vector<std::string>& args, CliContext& context) override;
};

// One line per type: number, name, extension, in-process or external, and
// whether the main window offers it; fields separated by tabs.
std::string FormatEncodersText(const std::vector<rip::EncoderListing>& listings);
// The same as a JSON array of objects.
std::string FormatEncodersJson(const std::vector<rip::EncoderListing>& listings);

}  // namespace quaverly::cli
