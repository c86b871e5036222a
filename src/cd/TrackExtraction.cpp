/*
 * Holds what the jitter and paranoia engines share: the choice of engine, the sector range with
 * the drive's offsets, drive setup and release, spin-up, peak tracking and offset-corrected reads.
 * Open checks the settings and hands over to the engine for the drive's mode. The destructor
 * undoes what Begin did to the drive, and does nothing if Begin never ran. lastRead_ must be set
 * before Delivered reports an uncorrected chunk, since the error range is taken from it.
 */
#include "cd/TrackExtraction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cd/CDInfo.h"

#include "cd/JitterExtractor.h"
#include "cd/ParanoiaExtractor.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

constexpr int32_t kMinTrackSectors = 10;
// A read command carries its sector count in 16 bits.
constexpr int32_t kMaxReadSectors = 0xFFFF;
constexpr uint8_t kLeadOut = 0xAA;
constexpr uint8_t kDataTrackFlag = 0x04;
constexpr int64_t kBytesPerSample = 4;

// Rounds down for negative values too, where plain division rounds towards zero: -24 over 2352
// gives -1, not 0. The divisor must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

bool UsableReadSectors(int32_t sectors) { return sectors >= 1 && sectors <= kMaxReadSectors; }

bool ReadableAudio(const DriveToc& toc, int32_t sector) {
  const int count = std::min(toc.count, kMaxTocEntries);
  for (int i = 0; i + 1 < count; ++i) {
    if (toc.track[i] == kLeadOut || sector < toc.start[i] || sector >= toc.start[i + 1]) continue;
    if (toc.flags[i] & kDataTrackFlag) return false;
    // The sector lies in audio track i. The first later entry that is the lead-out or has other
    // flags decides where readable audio stops, so the gap before another session is refused
    // although it lies below the next start.
    for (int j = i + 1; j < count; ++j) {
      if (toc.track[j] == kLeadOut) return sector < toc.start[j];
      if (toc.flags[j] != toc.flags[i]) return sector < toc.start[j] - CDInfo::kSessionGap;
    }
  }
  return false;
}

ResultOf<std::unique_ptr<TrackExtraction>> TrackExtraction::Open(CAspiCD& drive, int32_t first, int32_t last) {
  if (drive.DriveCount() == 0) return Result::Error("no drive");
  const DriveParams& d = drive.Active();
  if (!UsableReadSectors(d.nNumReadSectors)) return Result::Error("unusable nNumReadSectors");
  switch (d.nRippingMode) {
    // The engines take a half-open range, so the inclusive last sector becomes last + 1.
    case 0: return JitterExtractor::Open(drive, first, last + 1);
    case 1: return ParanoiaExtractor::Open(drive, first, last + 1);
    default: return Result::Error("invalid nRippingMode");
  }
}

TrackExtraction::TrackExtraction(CAspiCD& drive, int32_t start, int32_t end)
    : drive_(drive), clock_(drive.clock()), readSectors_(drive.Active().nNumReadSectors) {
  const DriveParams& d = drive.Active();
  // The minimum length counts from the start before its offset: 100 to 105 without offsets becomes
  // 100 to 110.
  start_ = std::max<int32_t>(start + d.nOffsetStart, 0);
  // An offset may not turn the range around.
  end_ = std::max(std::max(end, start + kMinTrackSectors) + d.nOffsetEnd, start_);
  current_ = start_;
  offsetBytes_ = int64_t{d.nReadOffset} * kBytesPerSample;
}

TrackExtraction::~TrackExtraction() {
  if (!begun_) return;
  DebugLogWrite("Entering TrackExtraction::~TrackExtraction");
  drive_.SwitchAudioMode(false);
  drive_.PreventMediaRemoval(false);
  DebugLogWrite("Leaving TrackExtraction::~TrackExtraction");
}

void TrackExtraction::Begin() {
  // Set first, so the destructor releases the drive whatever the two calls below come to.
  begun_ = true;
  drive_.SwitchAudioMode(true);
  drive_.PreventMediaRemoval(true);
  jitterErrors_ = 0;
  peak_ = 0;
  percent_ = 0;
  firstChunk_ = true;
  lastRead_ = {};
  bytesToDo_ = int64_t{end_ - start_} * kSectorBytes;
}

void TrackExtraction::SpinUp(std::span<uint8_t> scratch, bool secure, const std::stop_token& stop) {
  const DriveParams& d = drive_.Active();
  if (d.nSpinUpTime <= 0 || scratch.size() < kSectorBytes) return;
  const auto until = clock_->Now() + std::chrono::seconds(d.nSpinUpTime);
  const std::span<uint8_t> sector = scratch.first(kSectorBytes);
  while (clock_->Now() < until && !stop.stop_requested()) {
    if (secure) DebugLogf("Reading Paranoia sector %d", start_);
    (void)drive_.ReadCdRomSector(sector, start_, 1);  // only to get the drive spinning
  }
}

void TrackExtraction::AddPeak(const uint8_t* data, std::size_t bytes) {
  int32_t peak = peak_;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    // Samples are little-endian. They are widened before abs because 32768, the size of the lowest
    // one, does not fit 16 bits.
    const auto sample = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    peak = std::max<int32_t>(peak, std::abs(int32_t{sample}));
  }
  peak_ = peak;
}

bool TrackExtraction::MediumGone() const {
  const SenseTriple sense = drive_.lastSense();
  return sense.key == 0x02 && sense.code == 0x3A;  // not ready, medium not present
}

Chunk TrackExtraction::Delivered(int32_t bytes, bool uncorrected) const {
  Chunk chunk{uncorrected ? ChunkOutcome::kUncorrected : ChunkOutcome::kOk, bytes, std::nullopt};
  if (uncorrected) chunk.errorSectors = lastRead_;
  return chunk;
}

bool TrackExtraction::ReadAudio(std::span<uint8_t> target, int32_t sector, int32_t count) {
  if (offsetBytes_ == 0) return drive_.ReadCdRomSector(target, sector, static_cast<uint32_t>(count)) == 1;
  // Positions are in bytes from sector 0. With 2352-byte sectors and an offset of 6 samples,
  // sector 0 spans bytes 24 to 2376, so sectors 0 and 1 are needed; an offset of -6 gives -24 to
  // 2328 and reaches into sector -1.
  const int64_t from = int64_t{sector} * kSectorBytes + offsetBytes_;
  const int64_t to = from + int64_t{count} * kSectorBytes;
  // Only sectors with audio are asked for: a drive refuses the rest.
  const DriveToc& toc = drive_.ActiveToc();
  int64_t first = FloorDiv(from, kSectorBytes);
  int64_t last = FloorDiv(to + kSectorBytes - 1, kSectorBytes);
  while (first < last && !ReadableAudio(toc, static_cast<int32_t>(first))) ++first;
  while (last > first && !ReadableAudio(toc, static_cast<int32_t>(last - 1))) --last;
  // Zeroing first leaves silence wherever the copy below does not reach; a range without a
  // readable sector succeeds as pure silence.
  std::memset(target.data(), 0, std::min<std::size_t>(target.size(), std::size_t(count) * kSectorBytes));
  if (first == last) return true;
  shifted_.resize(std::size_t(last - first) * kSectorBytes);
  if (drive_.ReadCdRomSector(shifted_, static_cast<int32_t>(first), static_cast<uint32_t>(last - first)) != 1)
    return false;
  // Only the overlap of the wanted bytes and the sectors read is copied. In the -6 example, if
  // audio begins at sector 0, begin is 0 and 24 zero bytes stay in front.
  const int64_t begin = std::max(from, first * kSectorBytes);
  const int64_t end = std::min(to, last * kSectorBytes);
  std::memcpy(target.data() + (begin - from), shifted_.data() + (begin - first * kSectorBytes),
              std::size_t(end - begin));
  return true;
}

}  // namespace quaverly::cd
