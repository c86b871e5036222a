// INI text as the private-profile reader sees it, with the readers of the
// settings it carries: drive sections and the virtual drive's section.
#include <cstdint>
#include <string_view>

#include "cd/DriveList.h"
#include "cd/RipSettings.h"
#include "common/PrivateProfile.h"
#include "virtual_drive/VirtualDriveConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  PrivateProfile profile = PrivateProfile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : profile.SectionNames()) {
    for (const auto& [key, value] : profile.Section(section)) {
      (void)profile.Get(section, key);
      (void)profile.GetInt(section, key, 7);
    }
    cd::DriveParams drive;
    cd::ReadDriveSection(profile, section, drive);
  }
  (void)vdrive::VirtualDriveConfig::FromProfile(profile, "/");
  // An update rewrites one line and keeps the rest.
  const std::vector<std::string> sections = profile.SectionNames();
  const std::string section = sections.empty() ? "Settings" : sections.back();
  profile.Set(section, "nSpeed", "8");
  profile.RemoveKey(section, "Image");
  (void)profile.Text();
  return 0;
}
