#include "cd/ParanoiaExtractor.h"

#include <algorithm>
#include <cstring>

#include "cd/CDInfo.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

using std::chrono::milliseconds;

// Sectors the engine reads before a track and after it, where the disc has
// them: it anchors on its first read and cannot verify its last one.
constexpr int32_t kPreRollSectors = 10;
constexpr int32_t kPostRollSectors = 10;
// Failed reads of the engine's first sector before the extraction gives up:
// the engine cannot anchor without that sector, and after a few more
// attempts it stalls or hands out data from outside its buffers.
constexpr int kMaxFirstSectorFailures = 5;
constexpr int kSkipEvent = 6;

// The engine's mode bits for nParanoiaMode.
int ParanoiaModeBits(int mode) {
  switch (mode) {
    case 0: return 0x04;  // overlap only
    case 1: return 0xDE;  // full, without verify and never-skip
    case 2: return 0xC7;  // verify, fragment, overlap
    default: return 0xDF; // full, without never-skip
  }
}

const char* CallbackName(int code) {
  static const char* const kNames[] = {"wrote",  "finished", "read",     "verify",  "jitter",
                                       "correction", "scratch", "scratch repair", "skip", "drift",
                                       "backoff", "overlap", "dropped", "duped", "transport error"};
  return code >= -2 && code <= 12 ? kNames[code + 2] : "";
}

}  // namespace

ResultOf<std::unique_ptr<TrackExtraction>> ParanoiaExtractor::Open(CAspiCD& drive, int32_t start, int32_t end) {
  DebugLogWrite("Entering ParanoiaExtractor::Open");
  std::unique_ptr<ParanoiaExtractor> x(new ParanoiaExtractor(drive, start, end));
  // The engine's range reaches a little beyond the track where the disc
  // has audio there.
  const DriveToc& toc = drive.ActiveToc();
  while (x->preRoll_ < kPreRollSectors && ReadableAudio(toc, x->start_ - x->preRoll_ - 1)) ++x->preRoll_;
  int32_t last = x->end_;
  while (last < x->end_ + kPostRollSectors && ReadableAudio(toc, last)) ++last;
  x->engineFirst_ = x->start_ - x->preRoll_;
  if (x->end_ > x->start_) {
    const int32_t engineSectors = std::max(x->readSectors_, 2);
    auto engine = ParanoiaEngine::Create(*x, engineSectors, x->engineFirst_, last - 1,
                                         ParanoiaModeBits(drive.Active().nParanoiaMode));
    if (!engine) return engine.status();
    x->engine_ = std::move(*engine);
  }
  x->Begin();
  DebugLogWrite("Leaving ParanoiaExtractor::Open");
  return std::unique_ptr<TrackExtraction>(std::move(x));
}

ParanoiaExtractor::ParanoiaExtractor(CAspiCD& drive, int32_t start, int32_t end)
    : TrackExtraction(drive, start, end),
      scratch_(std::size_t(std::max(readSectors_, 2)) * kSectorBytes, 0),
      currentSpeed_(drive.Active().nSpeed) {}

// The engine goes before the drive leaves audio mode.
ParanoiaExtractor::~ParanoiaExtractor() { engine_.reset(); }

SectorReadOutcome ParanoiaExtractor::ReadSectors(uint8_t* buffer, int32_t sector, int32_t count) {
  const DriveParams& d = drive_.Active();
  if (Stopped()) return SectorReadOutcome::kAborted;
  if (lastErrorSector_ >= 0 && sector > lastErrorSector_ + 500 && currentSpeed_ != d.nSpeed) {
    drive_.SetReadSpeed(-1);
    currentSpeed_ = d.nSpeed;
    lastErrorSector_ = -1;
  }
  const std::size_t bytes = std::size_t(count) * kSectorBytes;
  if (ReadAudio({buffer, bytes}, sector, count)) return SectorReadOutcome::kRead;
  if (MediumGone()) return SectorReadOutcome::kAborted;
  if (currentSpeed_ > 1) {
    clock_->Sleep(milliseconds(1000));
    lastErrorSector_ = sector;
    drive_.SetReadSpeed(1);
    currentSpeed_ = 1;
  }
  // A read elsewhere, so that the drive reaches the sector afresh next time.
  if (bytes <= scratch_.size()) (void)drive_.ReadCdRomSector(scratch_, start_, static_cast<uint32_t>(count));
  // The engine keeps trying an unreadable first sector of its range: give up instead.
  if (sector <= engineFirst_ && engineFirst_ < sector + count && ++firstSectorFailures_ >= kMaxFirstSectorFailures)
    return SectorReadOutcome::kAborted;
  return Stopped() ? SectorReadOutcome::kAborted : SectorReadOutcome::kFailed;
}

void ParanoiaExtractor::OnProgress(int32_t sector, int code) {
  DebugLogf("Callback sector %08d code %d string %s \n", sector, code, CallbackName(code));
  if (code != kSkipEvent) return;
  if (!skipSeen_) {
    skipped_ = {sector, sector + 1};
  } else {
    skipped_.from = std::min(skipped_.from, sector);
    skipped_.to = std::max(skipped_.to, sector + 1);
  }
  skipSeen_ = true;
}

Chunk ParanoiaExtractor::Next(std::span<uint8_t> buffer, std::stop_token stop) {
  stop_ = std::move(stop);
  skipSeen_ = false;
  if (bytesToDo_ <= 0) {
    percent_ = 100;
    return {ChunkOutcome::kDone, 0, std::nullopt};
  }
  if (buffer.size() < std::size_t(readSectors_) * kSectorBytes) return {};
  if (firstChunk_) {
    drive_.SetReadSpeed(-1);
    SpinUp(scratch_, true, stop_);
    firstChunk_ = false;
    if (!engine_) return {};
    // A skip seen here may already concern the track: it stays flagged.
    for (int32_t i = 0; i < preRoll_; ++i)
      if (Stopped() || !engine_->ReadNext()) return {};
  }
  if (!engine_) return {};
  DebugLogf("Current, %8d Start %8d End %8d dwByteToDo %8d \n", current_, start_, end_,
            static_cast<int>(bytesToDo_));
  int32_t sectors = 0;
  int32_t bytes = 0;
  while (sectors < readSectors_ && bytesToDo_ > 0) {
    // The engine serves read-ahead sectors without reading: look at the
    // stop before every sector.
    if (Stopped()) return {};
    const uint8_t* data = engine_->ReadNext();
    if (!data) return {};
    std::memcpy(buffer.data() + std::size_t(sectors) * kSectorBytes, data, kSectorBytes);
    bytes += kSectorBytes;
    ++sectors;
    bytesToDo_ -= std::min<int64_t>(kSectorBytes, bytesToDo_);
  }
  // The track's last chunk is checked like any other.
  if (skipSeen_) ++jitterErrors_;
  lastRead_ = {current_, current_ + sectors};
  current_ += sectors;
  percent_ = bytesToDo_ == 0 ? 100 : static_cast<int>(100 - int64_t{end_ - current_} * 100 / (end_ - start_));
  AddPeak(buffer.data(), std::size_t(bytes));
  Chunk chunk = Delivered(bytes, skipSeen_);
  if (skipSeen_) chunk.errorSectors = skipped_;
  return chunk;
}

}  // namespace quaverly::cd
