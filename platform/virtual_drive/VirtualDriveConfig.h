#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace quaverly {
class PrivateProfile;
}

namespace quaverly::vdrive {

// Faults the virtual drive injects into its answers.
struct DriveFaults {
  int jitterFrames = 0;            // each read starts up to this many stereo frames early or late
  std::set<int32_t> errorSectors;  // reads touching these fail with a medium error
  std::set<int32_t> flakySectors;  // these come back with different bytes on every read
  int flakyBytes = 16;             // bytes changed per flaky sector and read
  std::set<int32_t> badQSectors;   // these sectors' Q frames fail their CRC
  // READ CD gives sector N the Q frame of sector N + qShift, as many real
  // drives do; at most kMaxQShift either way.
  int qShift = 0;
  int readOffsetFrames = 0;        // constant shift of every read, in stereo frames
  int sectorDelayUs = 0;           // time spent per sector read
  int32_t noMediumFrom = -1;       // a read reaching this sector finds the disc gone (pulled); -1 never
  uint64_t seed = 1;               // of the jitter sequence and, with each sector's number, its flaky bytes
};

struct VirtualDriveConfig {
  std::filesystem::path image;  // the CUE sheet
  std::string vendor = "ONDREL";
  std::string product = "VIRTUAL CD-ROM";
  std::string revision = "1.0";
  DriveFaults faults;

  // Section "VirtualDrive" of the settings file; nullopt when it names no
  // image. A relative image path is taken from `baseDir`.
  static std::optional<VirtualDriveConfig> FromProfile(const PrivateProfile& profile,
                                                       const std::filesystem::path& baseDir);
};

inline constexpr const char* kVirtualDriveSection = "VirtualDrive";
inline constexpr int kMaxQShift = 75;

// "12, 40-45" -> {12, 40, 41, 42, 43, 44, 45}; malformed items are skipped.
std::set<int32_t> ParseSectorList(const std::string& text);

}  // namespace quaverly::vdrive
