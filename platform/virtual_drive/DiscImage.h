#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "virtual_drive/CueSheet.h"

namespace quaverly::vdrive {

inline constexpr int kRawSectorBytes = 2352;
// Lead-out (6,750), lead-in (4,500) and pregap (150) between two sessions.
inline constexpr int32_t kSessionGapSectors = 11400;
// A track given only an INDEX 00 starts this many sectors later.
inline constexpr int32_t kDefaultPregapSectors = 150;
inline constexpr int kLeadOutTrack = 0xAA;

struct ImageTrack {
  int number = 0;  // 1..99
  int session = 1;
  bool audio = true;
  int32_t start = 0;   // logical block address of index 1
  int32_t length = 0;  // sectors from index 1 to the next track's (or the end of its session)
  int32_t pregap = 0;  // sectors of index 0 before `start`; track 1's runs from LBA 0
  std::vector<int32_t> indexStarts;  // LBA of index 1, 2, ...
  bool preemphasis = false;
  bool copyPermitted = false;
  bool fourChannel = false;
  std::string isrc;  // empty when the sheet gives none
  CdText text;
};

// Where a sector lies, as the Q sub-channel tells it.
struct DiscPosition {
  int track = 0;  // 1..99, or kLeadOutTrack
  int index = 0;  // 0 in a pregap, 1.. after
  int32_t relative = 0;  // sectors from index 1 (in a pregap: still to go until index 1)
  const ImageTrack* image = nullptr;  // nullptr in the lead-out
};

// A disc image described by a CUE sheet: raw 2,352-byte sectors (or the
// audio of a WAVE file) in one or more files, with the silence of PREGAP
// and POSTGAP lines added to the layout. Sessions are marked in the sheet
// with "REM SESSION nn" before their first track; each later session starts
// kSessionGapSectors after the previous one ends. Sectors are read from the
// files on demand, never held in memory.
class DiscImage {
 public:
  // An error names the sheet, the line and the reason.
  static ResultOf<std::unique_ptr<DiscImage>> Open(const std::filesystem::path& cueSheet);
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  const std::vector<ImageTrack>& tracks() const { return tracks_; }
  int32_t leadOut() const { return leadOut_; }
  // CATALOG: the media catalogue number, empty when none.
  const std::string& catalog() const { return catalog_; }
  // The disc's CD-Text (TITLE, PERFORMER, SONGWRITER before the first
  // track); each track's own is ImageTrack::text.
  const CdText& text() const { return text_; }

  // The track whose sectors (its pregap included) hold `lba`, or nullptr for
  // a sector between sessions or outside the disc.
  const ImageTrack* TrackAt(int32_t lba) const;
  // Track, index and relative time of `lba`; nullopt between sessions and
  // before LBA 0.
  std::optional<DiscPosition> PositionAt(int32_t lba) const;
  // Copies one raw sector; false when `lba` holds no track data.
  bool ReadSector(int32_t lba, uint8_t* out) const;

 private:
  struct File {
    int fd = -1;
    int64_t dataOffset = 0;  // where the sectors begin (after a WAVE header)
    int64_t dataBytes = 0;
    int sectorBytes = 0;     // 0 until a track names the file
  };
  struct Extent {
    int32_t lba = 0;
    int32_t sectors = 0;
    int file = -1;  // kSilence or kNoData below, else index into files_
    int64_t firstSector = 0;  // in the file
  };
  static constexpr int kSilence = -1;
  static constexpr int kNoData = -2;  // between sessions
  class Builder;
  DiscImage() = default;
  std::vector<File> files_;
  std::vector<Extent> extents_;  // in LBA order, covering [0, leadOut) but the session gaps
  std::vector<ImageTrack> tracks_;
  int32_t leadOut_ = 0;
  std::string catalog_;
  CdText text_;
};

}  // namespace quaverly::vdrive
