/*
 * Turns encoder type numbers into encoder objects and describes the types for display.
 * CreateEncoder maps a type to the class that drives it, and ListEncoders builds a short-lived
 * encoder for each table row to learn its final name, extension and availability. Both depend on
 * an environment whose settings are still alive, because the encoder constructors read them.
 */
#include "rip/EncoderFactory.h"

#include <unistd.h>

#include "cd/RipSettings.h"

#include "rip/DllEncoder.h"
#include "rip/EncoderLibrary.h"
#include "rip/ExtEncoder.h"
#include "rip/OggEncoder.h"
#include "rip/PcmFileEncoder.h"
#include "rip/WavOutputEncoder.h"
#include "rip/WmaEncoder.h"

namespace quaverly::rip {

std::unique_ptr<CEncoder> CreateEncoder(int type, const EncoderEnvironment& environment) {
  const EncoderTypeInfo* info = FindEncoderType(type);
  // Catches numbers outside the table; the default case below catches rows that have no class.
  if (info == nullptr) return nullptr;
  switch (type) {
    case 0:
    case 3:
    case 4: return std::make_unique<CDLLEncoder>(*info, environment);
    case 1:
    case 5:
    case 6:
    case 8:
    case 9:
    case 14: return std::make_unique<CExtEncoder>(*info, environment);
    case 7: return std::make_unique<CWMAEncoder>(*info, environment);
    case 10: return std::make_unique<CWAVOutputEncoder>(*info, environment);
    case 12: return std::make_unique<COggEncoder>(*info, environment);
    case 15:
    case 16: return std::make_unique<CPcmFileEncoder>(*info, environment);
    default: return nullptr;  // 2 (no platform MP3 codec), 11 and 13 (not built)
  }
}

EncoderEnvironment EncoderEnvironmentFor(const cd::RipConfig& config, const PrivateProfile& settings) {
  EncoderEnvironment environment;
  // Only the address is stored; the other values are copied from the config.
  environment.settings = &settings;
  environment.programFolder = config.programFolder;
  environment.extEncPath = config.ExtEncPath;
  environment.extEncOpts = config.ExtEncOpts;
  environment.id3Comment = config.ID3Comment;
  environment.id3EncodedBy = config.ID3EncodedBy;
  return environment;
}

// Being selectable is independent of being available: type 1 can be listed as available yet is not
// selectable.
bool IsSelectableEncoderType(int type) { return type == 0 || type == 7 || type == 10 || type == 12 || type == 15 || type == 16; }

std::vector<EncoderListing> ListEncoders(const EncoderEnvironment& environment) {
  std::vector<EncoderListing> listings;
  for (const EncoderTypeInfo& info : EncoderTypeTable()) {
    EncoderListing listing;
    listing.type = info.type;
    // These table values stand only for rows without an encoder; otherwise the built encoder's own
    // values replace them, such as an extension changed in the settings.
    listing.extension = info.extension;
    listing.inProcess = info.inProcess;
    listing.selectable = IsSelectableEncoderType(info.type);
    if (auto encoder = CreateEncoder(info.type, environment)) {
      listing.name = encoder->name;
      listing.extension = encoder->strExtention;
      listing.inProcess = encoder->inProcess;
      const std::string& program = encoder->library;
      // An in-process encoder counts as available unless its name carries the kNotAvailableText
      // suffix, so that text must stay the same wherever it is appended. An external one needs an
      // executable program; its library field holds ExtEncPath, so all external types share one
      // answer.
      listing.available = encoder->inProcess
                              ? listing.name.find(kNotAvailableText) == std::string::npos
                              : !program.empty() && access(program.c_str(), X_OK) == 0;
    } else {
      // 2, 11 and 13: no class drives them here, whatever modules exist.
      listing.name = std::string(info.name) + kNotAvailableText;
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

}  // namespace quaverly::rip
