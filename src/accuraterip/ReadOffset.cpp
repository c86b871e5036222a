/*
 * Finds a drive's read offset by sliding a one-sector frame over a stretch of each audio track and
 * comparing its sum with those the database holds. ReadTrackWindows reads the stretches with the
 * drive's offset settings at zero, and FindReadOffset scores each candidate offset across them.
 * The track index ties the two together: it must count audio tracks in the order of the database's
 * chunks, or sums of different tracks would be compared.
 */
#include "accuraterip/ReadOffset.h"

#include <algorithm>
#include <cstdlib>

#include "cd/CDInfo.h"
#include "cd/Drive.h"
#include "cd/DriveList.h"
#include "common/Text.h"
#include "net/HttpClient.h"

namespace quaverly::accuraterip {
namespace {

constexpr std::size_t kSampleBytes = 4;
constexpr std::size_t kSectorSamples = 588;

// The database's sector-450 sums of one track with their confidences.
std::vector<std::pair<uint32_t, int>> SectorSums(const DatabaseAnswer& answer, int trackIndex) {
  std::vector<std::pair<uint32_t, int>> sums;
  for (const Pressing& p : answer.pressings) {
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= p.tracks.size()) continue;
    const TrackEntry& e = p.tracks[static_cast<std::size_t>(trackIndex)];
    // A zero sum is taken as missing and must not count as something to match.
    if (e.frame450Crc != 0) sums.emplace_back(e.frame450Crc, e.confidence);
  }
  return sums;
}

}  // namespace

std::optional<OffsetFound> FindReadOffset(const DatabaseAnswer& answer, std::span<const TrackWindow> windows) {
  constexpr std::size_t kWindowBytes = kWindowSectors * kSectorSamples * kSampleBytes;
  // 2 * 2940 + 1 = 5881 candidates. The last frame starts at sample 5880 and ends at 6468, exactly
  // the 11 * 588 samples of a window.
  constexpr int kSpan = 2 * kMaxReadOffset + 1;
  std::vector<int> tracks(kSpan, 0);
  std::vector<int> confidence(kSpan, 0);
  int ofTracks = 0;
  for (const TrackWindow& w : windows) {
    const auto sums = SectorSums(answer, w.trackIndex);
    if (sums.empty() || w.pcm.size() < kWindowBytes) continue;
    ++ofTracks;
    for (int i = 0; i < kSpan; ++i) {
      // For i = 2940, offset 0, the frame starts 5 * 588 samples in, which is sector 450.
      const std::size_t at = static_cast<std::size_t>(i) * kSampleBytes;  // offset i - kMaxReadOffset
      const uint32_t sum = SectorCrc(std::span(w.pcm).subspan(at, kSectorSamples * kSampleBytes));
      // -1 means no match, since a matching entry may have confidence 0.
      int best = -1;
      for (const auto& [crc, conf] : sums)
        if (crc == sum) best = std::max(best, conf);
      if (best < 0) continue;
      // The weakest track decides. The first match has to be stored outright, because the minimum
      // with the initial 0 would stay 0.
      confidence[i] = tracks[i] == 0 ? best : std::min(confidence[i], best);
      ++tracks[i];
    }
  }
  std::optional<OffsetFound> found;
  for (int i = 0; i < kSpan; ++i) {
    if (tracks[i] == 0) continue;
    const OffsetFound here{i - kMaxReadOffset, tracks[i], ofTracks, confidence[i]};
    // The comparisons are strict, so of -6 and 6 with equal scores the first one met, -6, stays.
    const bool better = !found || here.tracks > found->tracks ||
                        (here.tracks == found->tracks && (here.confidence > found->confidence ||
                                                          (here.confidence == found->confidence &&
                                                           std::abs(here.offset) < std::abs(found->offset))));
    if (better) found = here;
  }
  return found;
}

ResultOf<std::vector<TrackWindow>> ReadTrackWindows(cd::Drive& drive, const cd::CDInfo& disc, std::stop_token stop) {
  // The search needs the drive's own reads: no correction of any kind.
  cd::DriveParams& settings = drive.Settings();
  // Holds a copy of the settings from before they are zeroed; the destructor puts the three
  // offsets back on each way out, including the early error returns.
  struct Restore {
    cd::DriveParams& settings;
    cd::DriveParams kept;
    ~Restore() {
      settings.nReadOffset = kept.nReadOffset;
      settings.nOffsetStart = kept.nOffsetStart;
      settings.nOffsetEnd = kept.nOffsetEnd;
    }
  } restore{settings, settings};
  settings.nReadOffset = settings.nOffsetStart = settings.nOffsetEnd = 0;

  std::vector<TrackWindow> windows;
  int audioIndex = 0;
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries; ++i) {
    const int number = disc.tracks[i].trackNumber;
    if (!disc.IsAudioTrack(number)) continue;
    // Counted before the length check, so a short track without a window still takes up its index.
    const int index = audioIndex++;
    const int32_t start = disc.GetStartSector(number);
    // The end sector is inclusive, hence the + 1; 456 sectors are just enough to reach sector 455.
    if (disc.GetEndSector(number) - start + 1 < kMinTrackSectors) continue;
    auto reader = drive.OpenTrack(start + kWindowFirstSector, start + kWindowFirstSector + kWindowSectors - 1);
    if (!reader) return reader.status();
    TrackWindow window{index, {}};
    std::vector<uint8_t> buffer(static_cast<std::size_t>(reader->chunkBytes()));
    for (;;) {
      if (stop.stop_requested()) return Result::Error(net::kStoppedText);
      const cd::Chunk chunk = reader->Next(buffer, stop);
      if (chunk.outcome == cd::ChunkOutcome::kDone) break;
      if (chunk.outcome == cd::ChunkOutcome::kFailed) return Result::Error(Format("cannot read track %d", number));
      window.pcm.insert(window.pcm.end(), buffer.begin(), buffer.begin() + chunk.bytes);
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

}  // namespace quaverly::accuraterip
