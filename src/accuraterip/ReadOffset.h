#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "accuraterip/AccurateRip.h"
#include "common/Result.h"

namespace quaverly::cd {
class CDInfo;
class Drive;
}  // namespace quaverly::cd

namespace quaverly::accuraterip {

// Read offsets are searched this far either way, in stereo samples.
inline constexpr int kMaxReadOffset = 2940;
// The sectors of a track read to search its sector 450 in: five either side.
inline constexpr int32_t kWindowFirstSector = 445;
inline constexpr int32_t kWindowSectors = 11;
// Tracks shorter than this have no window.
inline constexpr int32_t kMinTrackSectors = kWindowFirstSector + kWindowSectors;

// Sectors 445..455 of an audio track as the drive reads them without any
// offset correction (16-bit stereo, little-endian).
struct TrackWindow {
  int trackIndex = 0;  // 0-based among the audio tracks
  std::vector<uint8_t> pcm;
};

struct OffsetFound {
  int offset = 0;      // the drive's read offset, as nReadOffset takes it
  int tracks = 0;      // tracks whose sector 450 agrees with the database there
  int ofTracks = 0;    // tracks the database has a sector-450 sum for
  int confidence = 0;  // the least database confidence among the agreeing tracks
};

// The read offset under which the most tracks' sector 450 sums agree with
// the database (ties: higher confidence, then the smaller offset); nothing
// when no offset makes any track agree.
std::optional<OffsetFound> FindReadOffset(const DatabaseAnswer& answer, std::span<const TrackWindow> windows);

// Reads sectors 445..455 of every audio track long enough to have them,
// with the drive's read offset set aside for the while.
ResultOf<std::vector<TrackWindow>> ReadTrackWindows(cd::Drive& drive, const cd::CDInfo& disc, std::stop_token stop);

}  // namespace quaverly::accuraterip
