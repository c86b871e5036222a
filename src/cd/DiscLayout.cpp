#include "cd/DiscLayout.h"

#include <algorithm>
#include <cstdlib>

#include "cd/CDInfo.h"
#include "cd/Drive.h"

namespace quaverly::cd {
namespace {

constexpr uint8_t kPreEmphasisFlag = 0x01;
constexpr uint8_t kDataFlag = 0x04;
// Frames read around a probe: a bad CRC or a catalogue/ISRC frame there is
// stepped over by the frames next to it.
constexpr int32_t kProbeFrames = 8;
// Many drives return the Q frame of a sector a little before or after the
// one asked for, so each frame's own absolute time says which sector it
// describes; one further off than this is taken as unreadable.
constexpr int32_t kQDrift = 4;

// The position frames of the Q sub-channel, read a few at a time.
class QProbe {
 public:
  explicit QProbe(Drive& drive) : drive_(drive) {}

  // A position frame of a sector in [from, to): the first at or after
  // `from`, else the last before `to`, with the sector its absolute time
  // names; a read without one is tried once more.
  std::optional<std::pair<int32_t, subq::QFrame>> At(int32_t from, int32_t to, bool last) {
    const int32_t count = std::min(kProbeFrames, to - from);
    if (count <= 0) return std::nullopt;
    const int32_t wantFirst = last ? to - count : from;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A little to either side, so frames served a few sectors off still
      // cover the span; at the end of a session only the span itself.
      int32_t first = std::max(0, wantFirst - kQDrift);
      auto frames = drive_.ReadQ(first, wantFirst + count + kQDrift - first);
      if (!frames) frames = drive_.ReadQ(first = wantFirst, count);
      if (!frames) return std::nullopt;
      std::optional<std::pair<int32_t, subq::QFrame>> found;
      for (std::size_t k = 0; k < frames->size(); ++k) {
        const auto& q = (*frames)[k];
        if (!q || q->mode != subq::Mode::kPosition) continue;
        const int32_t sector = q->absolute;
        if (std::abs(sector - (first + static_cast<int32_t>(k))) > kQDrift) continue;
        if (sector < wantFirst || sector >= wantFirst + count) continue;
        if (!found || (last ? sector > found->first : sector < found->first)) found = std::make_pair(sector, *q);
      }
      if (found) return found;
    }
    return std::nullopt;
  }

 private:
  Drive& drive_;
};

// The first sector of `track`'s index 0 in (previousStart, start], found by
// halving the span: every frame before it belongs to an earlier track.
std::optional<int32_t> FindPregapStart(QProbe& probe, int track, int32_t previousStart, int32_t start) {
  int32_t lo = previousStart + 1, hi = start;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    auto found = probe.At(mid, hi, false);
    if (!found) found = probe.At(std::max(lo, mid - kProbeFrames), mid, true);
    if (!found) return std::nullopt;
    const auto& [at, q] = *found;
    if (q.track == track) hi = at;
    else lo = at + 1;
  }
  return lo;
}

}  // namespace

const TrackLayout* DiscLayout::Track(int number) const {
  const auto t = std::find_if(tracks.begin(), tracks.end(), [&](const TrackLayout& x) { return x.track == number; });
  return t == tracks.end() ? nullptr : &*t;
}

DiscLayout ReadDiscLayout(Drive& drive, const CDInfo& disc) {
  DiscLayout layout;
  const int count = std::min<int>(disc.trackCount, CDInfo::kMaxEntries - 1);
  if (count < 1) return layout;
  for (int i = 0; i < count; ++i) {
    const CDInfoTrack& t = disc.tracks[i];
    TrackLayout track;
    track.track = t.trackNumber;
    track.data = (t.flags & kDataFlag) != 0;
    track.preemphasis = (t.flags & kPreEmphasisFlag) != 0;
    layout.tracks.push_back(track);
  }
  const int32_t firstStart = disc.tracks[0].startSector;
  if (!layout.tracks[0].data && firstStart > 0) layout.hiddenSectors = firstStart;
  layout.tracks[0].pregap = firstStart;

  if (auto mcn = drive.ReadCatalogNumber()) layout.mcn = *mcn;
  else layout.notes.push_back("The catalogue number could not be read: " + mcn.text());

  const auto probe = drive.ReadQ(std::max(firstStart, 0), 1);
  layout.subChannel = probe.ok();
  if (!layout.subChannel)
    layout.notes.push_back("The drive does not read the Q sub-channel (" + probe.text() + "): no gap detection");

  QProbe q(drive);
  for (int i = 0; i < count; ++i) {
    TrackLayout& track = layout.tracks[static_cast<std::size_t>(i)];
    if (track.data) continue;
    const int32_t start = disc.tracks[i].startSector;
    if (auto isrc = drive.ReadIsrc(track.track)) track.isrc = *isrc;
    else layout.notes.push_back("The ISRC of track " + std::to_string(track.track) + " could not be read: " + isrc.text());
    if (!layout.subChannel) continue;
    const int32_t end = disc.GetEndSector(track.track);
    if (const auto at = q.At(start, std::max(start + 1, std::min(end + 1, start + kProbeFrames)), false))
      track.preemphasis = track.preemphasis || (at->second.control & subq::kControlPreEmphasis) != 0;
    // Index 0 of a track after the first lies at the end of the previous
    // audio track; after a data track or a session change it is not read.
    if (i == 0 || layout.tracks[static_cast<std::size_t>(i - 1)].data) continue;
    const int32_t previousStart = disc.tracks[i - 1].startSector;
    if (const auto pregapStart = FindPregapStart(q, track.track, previousStart, start)) {
      track.pregap = start - *pregapStart;
    } else {
      layout.notes.push_back("The pregap of track " + std::to_string(track.track) +
                             " is unknown: the Q sub-channel around its start could not be read");
    }
  }
  return layout;
}

ResultOf<bool> HiddenTrackHoldsAudio(Drive& drive, int32_t sectors) {
  if (sectors <= 0) return false;
  auto reader = drive.OpenTrack(0, sectors - 1);
  if (!reader) return reader.status();
  std::vector<uint8_t> buffer(static_cast<std::size_t>(reader->chunkBytes()));
  for (;;) {
    const Chunk chunk = reader->Next(buffer, {});
    if (chunk.outcome == ChunkOutcome::kDone) return false;
    if (chunk.outcome == ChunkOutcome::kFailed) return Result::Error("The audio before track 1 could not be read");
    const auto end = buffer.begin() + chunk.bytes;
    if (std::any_of(buffer.begin(), end, [](uint8_t b) { return b != 0; })) return true;
  }
}

}  // namespace quaverly::cd
