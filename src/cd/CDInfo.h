#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/DebugLog.h"
#include "common/Result.h"

namespace quaverly::cd {

struct CDInfoTrack {
  std::string title;
  std::string extendedTitle;
  uint8_t flags = 0;
  uint8_t trackNumber = 0;
  int32_t startSector = 0;
};

// The album record of the disc in the active drive: its tracks (entry
// `trackCount` is the lead-out), the identifiers and the album texts.
class CDInfo {
 public:
  static constexpr int kMaxEntries = 100;
  // Sectors between the end of an audio session and the next session's
  // first track: lead-out 6,750, lead-in 4,500, pregap 150.
  static constexpr int32_t kSessionGap = 11400;

  // `iniFile` holds the "DebugCDInfo" switch.
  explicit CDInfo(std::filesystem::path iniFile = {});

  void Init();
  // Copies the active drive's table of contents; returns CR_ReadToc's result.
  Result ReadToc();
  void ReadCDInfo();
  uint32_t CalculateDiscID();
  // The CD-player key: packed positions of the tracks of the first run of
  // equal flags (at least two), plus the lead-out of a one-track disc.
  uint32_t CalculateVolumeID() const;

  bool IsAudioTrack(int track) const;
  int32_t GetStartSector(int track) const;
  int32_t GetEndSector(int track) const;
  int64_t GetTrackSize(int track) const;
  std::string GetTrackDuration(int track) const;

  int32_t trackCount = 0;
  CDInfoTrack tracks[kMaxEntries];
  std::string artist;
  std::string title;
  std::string year;
  uint32_t volumeId = 0;
  uint32_t discId = 0;
  std::string extendedData;
  std::string genre;
  int32_t discSeconds = 0;
  int32_t categoryIndex = -1;
  std::string volumeIdText;
  std::string category;

 private:
  std::filesystem::path iniFile_;
  ModuleLog log_;
};

}  // namespace quaverly::cd
