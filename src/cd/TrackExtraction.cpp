#include "cd/TrackExtraction.h"

#include <algorithm>
#include <cstdlib>

#include "cd/JitterExtractor.h"
#include "cd/ParanoiaExtractor.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

constexpr int32_t kMinTrackSectors = 10;
// A read command carries its sector count in 16 bits.
constexpr int32_t kMaxReadSectors = 0xFFFF;

}  // namespace

bool UsableReadSectors(int32_t sectors) { return sectors >= 1 && sectors <= kMaxReadSectors; }

ResultOf<std::unique_ptr<TrackExtraction>> TrackExtraction::Open(CAspiCD& drive, int32_t first, int32_t last) {
  if (drive.DriveCount() == 0) return Result::Error("no drive");
  const DriveParams& d = drive.Active();
  if (!UsableReadSectors(d.nNumReadSectors)) return Result::Error("unusable nNumReadSectors");
  switch (d.nRippingMode) {
    case 0: return JitterExtractor::Open(drive, first, last + 1);
    case 1: return ParanoiaExtractor::Open(drive, first, last + 1);
    default: return Result::Error("invalid nRippingMode");
  }
}

TrackExtraction::TrackExtraction(CAspiCD& drive, int32_t start, int32_t end)
    : drive_(drive), clock_(drive.clock()), readSectors_(drive.Active().nNumReadSectors) {
  const DriveParams& d = drive.Active();
  start_ = std::max<int32_t>(start + d.nOffsetStart, 0);
  // An offset may not turn the range around.
  end_ = std::max(std::max(end, start + kMinTrackSectors) + d.nOffsetEnd, start_);
  current_ = start_;
}

TrackExtraction::~TrackExtraction() {
  if (!begun_) return;
  DebugLogWrite("Entering TrackExtraction::~TrackExtraction");
  drive_.SwitchAudioMode(false);
  drive_.PreventMediaRemoval(false);
  DebugLogWrite("Leaving TrackExtraction::~TrackExtraction");
}

void TrackExtraction::Begin() {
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

}  // namespace quaverly::cd
