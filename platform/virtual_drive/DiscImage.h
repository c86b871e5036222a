#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quaverly::vdrive {

inline constexpr int kRawSectorBytes = 2352;
// Lead-out (6,750), lead-in (4,500) and pregap (150) between two sessions.
inline constexpr int32_t kSessionGapSectors = 11400;

struct ImageTrack {
  int number = 0;         // 1..99
  int session = 1;
  bool audio = true;
  int32_t start = 0;      // logical block address of index 1
  int32_t length = 0;     // sectors from index 1 to the next track (or the end of its file)
  std::size_t file = 0;   // index into the image's files
  int64_t fileOffset = 0; // byte offset of index 1 in that file
  int32_t pregap = 0;     // sectors before index 1 that only this track's file holds
};

// A disc image of raw 2,352-byte sectors described by a CUE sheet. Sessions
// are marked in the sheet with "REM SESSION nn" before their first track;
// each later session starts kSessionGapSectors after the previous one ends.
// Sectors are read from the files on demand, never held in memory.
class DiscImage {
 public:
  // nullptr with `error` set when the sheet or one of its files is unusable.
  static std::unique_ptr<DiscImage> Open(const std::filesystem::path& cueSheet, std::string& error);
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  const std::vector<ImageTrack>& tracks() const { return tracks_; }
  int32_t leadOut() const { return leadOut_; }
  // The track holding `lba`, or nullptr for a sector between sessions or
  // outside the disc.
  const ImageTrack* TrackAt(int32_t lba) const;
  // Copies one raw sector; false when `lba` holds no track data.
  bool ReadSector(int32_t lba, uint8_t* out) const;

 private:
  DiscImage() = default;
  std::vector<int> fds_;
  std::vector<ImageTrack> tracks_;
  int32_t leadOut_ = 0;
};

}  // namespace quaverly::vdrive
