/*
 * Turns one profile section into the drive's configuration. FromProfile reads the image path first
 * and stops without one; the other keys fall back to defaults, and several numbers are clamped to
 * a usable range. Sector lists pass through ParseSectorList, which drops a bad item and keeps the
 * rest.
 */
#include "virtual_drive/VirtualDriveConfig.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "common/PrivateProfile.h"

namespace quaverly::vdrive {

std::set<int32_t> ParseSectorList(const std::string& text) {
  // A range is capped so that a typing slip cannot ask for billions of entries.
  constexpr int64_t kMaxRange = 1'000'000;
  std::set<int32_t> sectors;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long first = std::strtol(item.c_str(), &end, 10);
    // No digits were read, as with the empty item between two commas.
    if (end == item.c_str()) continue;
    long last = first;
    while (*end == ' ') ++end;
    // For "40-45" strtol stops at the dash with 40 in hand, and the second call starts just after
    // it and reads 45.
    if (*end == '-') {
      char* end2 = nullptr;
      last = std::strtol(end + 1, &end2, 10);
      if (end2 == end + 1) continue;
    }
    // A number beyond any sector (strtol gives LONG_MAX for a too-long one) is no sector.
    if (first < 0 || last < first || last > INT32_MAX || last - first > kMaxRange) continue;
    // The 64-bit counter lets the loop end when `last` is INT32_MAX, where a 32-bit one would
    // overflow. Overlapping items merge in the set.
    for (int64_t s = first; s <= last; ++s) sectors.insert(static_cast<int32_t>(s));
  }
  return sectors;
}

std::optional<VirtualDriveConfig> VirtualDriveConfig::FromProfile(const PrivateProfile& profile,
                                                                  const std::filesystem::path& baseDir) {
  const char* s = kVirtualDriveSection;
  const std::string image = profile.GetString(s, "Image", "");
  if (image.empty()) return std::nullopt;
  VirtualDriveConfig c;
  c.image = std::filesystem::path(image).is_absolute() ? std::filesystem::path(image) : baseDir / image;
  c.vendor = profile.GetString(s, "Vendor", c.vendor);
  c.product = profile.GetString(s, "Product", c.product);
  DriveFaults& f = c.faults;
  f.jitterFrames = std::max(0, profile.GetInt(s, "JitterFrames", 0));
  f.errorSectors = ParseSectorList(profile.GetString(s, "ErrorSectors", ""));
  f.flakySectors = ParseSectorList(profile.GetString(s, "FlakySectors", ""));
  f.badQSectors = ParseSectorList(profile.GetString(s, "BadQSectors", ""));
  f.qShift = std::clamp(profile.GetInt(s, "QShift", 0), -kMaxQShift, kMaxQShift);
  f.flakyBytes = std::max(1, profile.GetInt(s, "FlakyBytes", f.flakyBytes));
  f.readOffsetFrames = profile.GetInt(s, "ReadOffset", 0);
  f.sectorDelayUs = std::max(0, profile.GetInt(s, "SectorDelayUs", 0));
  // Every negative setting becomes -1, the value for never.
  f.noMediumFrom = std::max(-1, profile.GetInt(s, "NoMediumFrom", -1));
  f.seed = static_cast<uint32_t>(profile.GetInt(s, "Seed", 1));
  return c;
}

}  // namespace quaverly::vdrive
