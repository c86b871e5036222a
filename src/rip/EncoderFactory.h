#pragma once
#include <string>
#include <vector>

#include "rip/Encoder.h"

namespace quaverly::cd {
struct RipConfig;
}

namespace quaverly::rip {

// The environment of the rip encoders from the ripping settings; `settings`
// must outlive the encoders' construction.
EncoderEnvironment EncoderEnvironmentFor(const cd::RipConfig& config, const PrivateProfile& settings);

// One encoder type as a user sees it.
struct EncoderListing {
  int type = -1;
  std::string name;       // with the module's version text, or " (不可用)"
  std::string extension;
  bool inProcess = false;
  bool available = false;   // its module or program is there
  bool selectable = false;  // the main window offers it (0, 7, 10, 12, 15, 16)
};

// Every type of the table, in order.
std::vector<EncoderListing> ListEncoders(const EncoderEnvironment& environment);

// The types the main window picks from its output formats.
bool IsSelectableEncoderType(int type);

}  // namespace quaverly::rip
