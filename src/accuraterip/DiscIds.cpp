/*
 * Computes the ids under which the database files a disc, and the path made from them. The track
 * starts and the lead-out go into two running sums that take audio tracks only, while the freedb
 * id takes all tracks. The CDInfo overload only gathers those starts and passes them on.
 */
#include <cstdio>

#include "accuraterip/AccurateRip.h"
#include "cd/CDInfo.h"

namespace quaverly::accuraterip {
namespace {

int DigitSum(int32_t n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

uint32_t FreedbId(std::span<const TrackStart> tracks, int32_t leadOut) {
  if (tracks.empty()) return 0;
  int digits = 0;
  // Sector 0 lies 150 sectors, or two seconds, into the disc: a start at 18000 is second 242 and
  // adds 2 + 4 + 2 = 8.
  for (const TrackStart& t : tracks) digits += DigitSum((t.lba + 150) / 75);
  const int32_t seconds = (leadOut + 150) / 75 - (tracks.front().lba + 150) / 75;
  return (static_cast<uint32_t>(digits % 255) << 24) | (static_cast<uint32_t>(seconds) << 8) |
         static_cast<uint32_t>(tracks.size() & 0xFF);
}

}  // namespace

DiscIds ComputeDiscIds(std::span<const TrackStart> tracks, int32_t leadOut) {
  DiscIds ids;
  for (const TrackStart& t : tracks) {
    if (!t.audio) continue;
    ++ids.audioTracks;
    const uint32_t start = static_cast<uint32_t>(t.lba);
    ids.id1 += start;
    // Sector 0 counts as 1 here, or a first track there would add nothing. Starts 0 and 18000 with
    // lead-out 40000 give 1 + 36000 + 120000 = 156001.
    ids.id2 += (start > 0 ? start : 1u) * static_cast<uint32_t>(ids.audioTracks);
  }
  const uint32_t end = static_cast<uint32_t>(leadOut);
  ids.id1 += end;
  ids.id2 += end * static_cast<uint32_t>(ids.audioTracks + 1);
  ids.freedb = FreedbId(tracks, leadOut);
  return ids;
}

DiscIds ComputeDiscIds(const cd::CDInfo& disc) {
  std::vector<TrackStart> tracks;
  // The entry after the last track holds the lead-out, so the count stays one below the array's
  // size.
  const int count = disc.trackCount < cd::CDInfo::kMaxEntries ? disc.trackCount : cd::CDInfo::kMaxEntries - 1;
  for (int i = 0; i < count; ++i)
    tracks.push_back({disc.tracks[i].startSector, (disc.tracks[i].flags & 0x04) == 0});
  return ComputeDiscIds(tracks, count >= 0 ? disc.tracks[count].startSector : 0);
}

std::string DatabasePath(const DiscIds& ids) {
  char path[64];
  std::snprintf(path, sizeof path, "%x/%x/%x/dBAR-%03d-%08x-%08x-%08x.bin", ids.id1 & 0xF, (ids.id1 >> 4) & 0xF,
                (ids.id1 >> 8) & 0xF, ids.audioTracks, ids.id1, ids.id2, ids.freedb);
  return path;
}

}  // namespace quaverly::accuraterip
