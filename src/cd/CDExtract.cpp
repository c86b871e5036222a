#include "cd/CDExtract.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cd/CDInfo.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

using std::chrono::milliseconds;

constexpr int32_t kMinTrackSectors = 10;
// A read command carries its sector count in 16 bits.
constexpr int32_t kMaxReadSectors = 0xFFFF;
// Sectors the engine reads before a track and after it, where the disc has
// them: it anchors on its first read and cannot verify its last one.
constexpr int32_t kPreRollSectors = 10;
constexpr int32_t kPostRollSectors = 10;
// Failed reads of the engine's first sector before the extraction gives up:
// the engine cannot anchor without that sector, and after a few more
// attempts it stalls or hands out data from outside its buffers.
constexpr int kMaxFirstSectorFailures = 5;
constexpr uint8_t kLeadOut = 0xAA;
constexpr uint8_t kDataTrackFlag = 0x04;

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

// True when the disc has readable audio at `sector`, by the drive's table
// of contents: inside an audio track and before the lead-out, or before the
// gap ahead of a session of another kind.
bool ReadableAudio(const DriveToc& toc, int32_t sector) {
  const int count = std::min(toc.count, kMaxTocEntries);
  for (int i = 0; i + 1 < count; ++i) {
    if (toc.track[i] == kLeadOut || sector < toc.start[i] || sector >= toc.start[i + 1]) continue;
    if (toc.flags[i] & kDataTrackFlag) return false;
    for (int j = i + 1; j < count; ++j) {
      if (toc.track[j] == kLeadOut) return sector < toc.start[j];
      if (toc.flags[j] != toc.flags[i]) return sector < toc.start[j] - CDInfo::kSessionGap;
    }
  }
  return false;
}

}  // namespace

bool CCDExtract::MediumGone() const {
  const SenseTriple sense = lastSense();
  return sense.key == 0x02 && sense.code == 0x3A;  // not ready, medium not present
}

bool UsableReadSectors(int32_t sectors) { return sectors >= 1 && sectors <= kMaxReadSectors; }

CCDExtract::CCDExtract(std::filesystem::path iniFile, std::unique_ptr<IAspiTransport> transport)
    : CAspiCD(std::move(iniFile), std::move(transport)), clock_(SystemExtractClock()) {}

CCDExtract::~CCDExtract() = default;

void CCDExtract::SetRange(int32_t start, int32_t end) {
  const DriveParams& d = Active();
  start_ = std::max<int32_t>(start + d.nOffsetStart, 0);
  // An offset may not turn the range around.
  end_ = std::max(std::max(end, start + kMinTrackSectors) + d.nOffsetEnd, start_);
}

// The steps both modes share after their own set-up.
void CCDExtract::BeginTrack() {
  SwitchAudioMode(true);
  PreventMediaRemoval(true);
  DebugLogf("Timeout is set to %d", 20);
  jitterErrors_ = 0;
  peak_ = 0;
  percent_ = 0;
  firstChunk_ = true;
  overlapStale_ = false;
  lastReadFrom_ = lastReadTo_ = 0;
  bytesToDo_ = int64_t{end_ - start_} * kSectorBytes;
}

Result CCDExtract::SetupTrackExtract(int32_t start, int32_t end) {
  DebugLogWrite("Entering CCDExtract::SetupTrackExtract");
  ripMode_ = -1;
  if (DriveCount() == 0) return Result::Error("no drive");
  const DriveParams& d = Active();
  if (!UsableReadSectors(d.nNumReadSectors)) return Result::Error("unusable nNumReadSectors");
  current_ = 0;
  lastErrorSector_ = -1;
  currentSpeed_ = d.nSpeed;
  abortFlag_ = nullptr;
  engine_.reset();
  readSectors_ = d.nNumReadSectors;
  // The overlap needs room to search in: a compare block inside it and
  // reads longer than it. Without that the reads simply follow each other.
  const bool searchRoom = d.nNumCompareSectors >= 1 && d.nNumCompareSectors < d.nNumOverlapSectors &&
                          d.nNumOverlapSectors < readSectors_;
  overlap_ = d.bJitterCorrection && d.nNumOverlapSectors > 0 && searchRoom ? d.nNumOverlapSectors : 0;
  readBuffer_.assign(std::size_t(readSectors_) * kSectorBytes, 0);
  overlapBuffer_.assign(overlap_ > 0 ? std::size_t(d.nNumCompareSectors) * kSectorBytes : 0, 0);
  SetRange(start, end);
  BeginTrack();
  ripMode_ = 0;
  DebugLogWrite("Leaving CCDExtract::SetupTrackExtract");
  return Result::Ok();
}

void CCDExtract::SpinUp(bool secure) {
  const DriveParams& d = Active();
  if (d.nSpinUpTime <= 0) return;
  const auto until = clock_->Now() + std::chrono::seconds(d.nSpinUpTime);
  std::span<uint8_t> sector(readBuffer_.data(), kSectorBytes);
  while (clock_->Now() < until && !Aborted()) {
    if (secure) DebugLogf("Reading Paranoia sector %d", start_);
    (void)ReadCdRomSector(sector, start_, 1);  // only to get the drive spinning
  }
}

void CCDExtract::AddPeak(const uint8_t* data, std::size_t bytes) {
  int32_t peak = peak_;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto sample = static_cast<int16_t>(data[i] | (data[i + 1] << 8));
    peak = std::max<int32_t>(peak, std::abs(int32_t{sample}));
  }
  peak_ = peak;
}

int CCDExtract::RipChunk(std::span<uint8_t> buffer, int32_t* byteCount) {
  DebugLogWrite("Entering CCDExtract::RipChunk");
  if (!byteCount) return kChunkFailed;
  *byteCount = 0;
  if (buffer.empty() || readBuffer_.empty() || buffer.size() < readBuffer_.size()) return kChunkFailed;
  const int32_t overlap = overlap_;
  if (firstChunk_) {
    current_ = start_;
    sectorsToDo_ = end_ - start_;
    SetReadSpeed(-1);
    SpinUp(false);
  }
  if (bytesToDo_ <= 0) {
    percent_ = 100;
    return kChunkTrackDone;
  }
  percent_ = end_ == start_ ? 0 : static_cast<int>(100 - int64_t{sectorsToDo_} * 100 / (end_ - start_));

  // Read the overlap and what follows it; near the end, still the whole
  // overlap before the new data. Delivered bytes can run behind the sector
  // count (a far match): then keep reading a sector past the overlap.
  const int32_t toDo = std::max(sectorsToDo_, 1);
  int32_t sectors = std::min(toDo, readSectors_);
  if (overlap >= sectors) sectors = std::min(overlap + toDo, readSectors_);
  DebugLogf("nSectorsToDo=%d nSectorsToRead=%d m_lSector=%d", sectorsToDo_, sectors, current_);

  bool uncorrected = false;
  const int32_t skip = ReadChunk(sectors, uncorrected);
  // A disc that was taken out is no error to deliver zeros for.
  if (uncorrected && MediumGone()) return kChunkFailed;
  const int32_t bytesRead = sectors * kSectorBytes;
  AddPeak(readBuffer_.data(), std::size_t(bytesRead));

  if (!overlapBuffer_.empty()) {
    const int32_t toCopy = std::min<int32_t>(static_cast<int32_t>(overlapBuffer_.size()), bytesRead);
    const int32_t copyOffset = bytesRead - toCopy;
    DebugLogf("Copy overlap buffer, nCopyOffset=%d nBytesToCopy=%d", copyOffset, toCopy);
    std::memcpy(overlapBuffer_.data(), readBuffer_.data() + copyOffset, std::size_t(toCopy));
  }

  const auto bytes = static_cast<int32_t>(std::min<int64_t>(bytesRead - skip, bytesToDo_));
  *byteCount = bytes;
  DebugLogf("copy data dwBytesRead=%d pNumBytes=%d dwSkipBytes=%d", bytesRead, bytes, skip);
  std::memcpy(buffer.data(), readBuffer_.data() + skip, std::size_t(bytes));

  lastReadFrom_ = current_;
  lastReadTo_ = current_ + sectors;
  current_ += sectors - overlap;
  sectorsToDo_ -= sectors - overlap;
  bytesToDo_ -= bytes;
  DebugLogWrite("Leaving CCDExtract::RipChunk");
  return uncorrected ? kChunkUncorrected : kChunkOk;
}

int32_t CCDExtract::ReadChunk(int32_t sectors, bool& uncorrected) {
  const DriveParams& d = Active();
  const std::span<uint8_t> target(readBuffer_.data(), std::size_t(sectors) * kSectorBytes);
  bool read = ReadCdRomSector(target, current_, static_cast<uint32_t>(sectors)) == 1;
  if (!read && d.nAspiRetries > 0) {
    clock_->Sleep(milliseconds(1000));
    SetReadSpeed(1);
    DebugLogWrite("Switch to lower Read Speed\n");
    std::vector<uint8_t> retryBuffer(std::size_t(10) * kSectorBytes);
    for (int retry = 0; retry < d.nAspiRetries; ++retry) {
      SetReadSpeed(1);
      if (!ReadCdRomSector(retryBuffer, 150 + 10 * retry, 10)) {
        DebugLogf("ReadCdRomSector not OK in retry: %d\n", retry);
        clock_->Sleep(milliseconds(std::max(d.nAspiTimeOut, 0)));
      }
    }
    read = ReadCdRomSector(target, current_, static_cast<uint32_t>(sectors)) == 1;
    currentSpeed_ = 1;
  }

  int32_t skip = 0;
  jitterFlag_ = false;
  if (firstChunk_ || overlap_ == 0) {
    firstChunk_ = false;
  } else if (!read || overlapStale_) {
    // Zeros, or an overlap that is zeros, anchor nothing: the new data is
    // taken where it lies on a drive without jitter.
    skip = overlap_ * kSectorBytes;
  } else {
    skip = CorrectJitter(overlapBuffer_.data(), readBuffer_.data(), sectors * kSectorBytes);
  }
  overlapStale_ = !read;
  // A failed read is delivered as zeros, but never silently: it counts as
  // an uncorrected error of the chunk, with its sector range.
  if (!read && !jitterFlag_) {
    jitterFlag_ = true;
    ++jitterErrors_;
  }
  uncorrected = jitterFlag_;
  return skip;
}

int32_t CCDExtract::CorrectJitter(const uint8_t* overlap, const uint8_t* read, int32_t bytesRead) {
  DebugLogWrite("Entering CCDExtract::CorrectJitter");
  jitterFlag_ = false;
  const DriveParams& d = Active();
  const int32_t compare = d.nNumCompareSectors * kSectorBytes;
  const int32_t maxByteCompare = std::min(d.nNumOverlapSectors * 2 * kSectorBytes, bytesRead) - compare;
  const int32_t half = maxByteCompare / 2;
  if (!overlap) {
    DebugLogWrite("Leaving CCDExtract::CorrectJitter, pbtOverlapPtr=NULL");
    return 0;
  }
  if (!read) {
    DebugLogWrite("Leaving CCDExtract::CorrectJitter, pbtReadPtr==NULL");
    return 0;
  }
  if (bytesRead == 0) {
    DebugLogWrite("Leaving CCDExtract::CorrectJitter, dwBytesRead==0");
    return 0;
  }
  if (maxByteCompare <= 0) {
    DebugLogWrite("Leaving CCDExtract::CorrectJitter, nMaxByteCompare<=0");
    return 0;
  }

  // The window holds the positions half - k and half + k, k = 0, 4, ... < half.
  const int32_t reach = half > 0 ? (half - 1) / 4 * 4 : -1;
  const int32_t lowest = half - reach;
  const int32_t highest = half + reach;
  // Search outward from where the overlap lies when the drive has no
  // jitter: in digital silence every position matches, and the first one
  // tried must be the true one.
  const int32_t noJitter = std::clamp((d.nNumOverlapSectors - d.nNumCompareSectors) * kSectorBytes, lowest, highest);
  const int32_t origin = noJitter - (noJitter - half) % 4;  // on the window's grid
  int32_t result = -1;
  for (int32_t k = 0; reach >= 0; k += 4) {
    const int32_t back = origin - k;
    const int32_t forward = origin + k;
    if (back < lowest && forward > highest) break;
    if (back >= lowest && std::memcmp(overlap, read + back, std::size_t(compare)) == 0) {
      result = back + compare;
      break;
    }
    if (k > 0 && forward <= highest && std::memcmp(overlap, read + forward, std::size_t(compare)) == 0) {
      result = forward + compare;
      break;
    }
  }
  if (result < 0) {
    result = half;
    if (bytesRead > compare) {
      jitterFlag_ = true;
      ++jitterErrors_;
      DebugLogWrite("Detected a jitter error in CCDExtract");
    }
  }
  jitterPosition_ = static_cast<int>(int64_t{result - compare} * 100 / maxByteCompare);
  result = std::clamp(result, 0, bytesRead - 1);
  DebugLogf("Entering CCDExtract::CorrectJitter with nSkipBytes=%5d JitterPos=%5d", result, jitterPosition_);
  return result;
}

Result CCDExtract::SetupTrackExtractParanoia(int32_t start, int32_t end) {
  DebugLogWrite("Entering CCDExtract::SetupTrackExtractParanoia");
  ripMode_ = -1;
  if (DriveCount() == 0) return Result::Error("no drive");
  const DriveParams& d = Active();
  if (!UsableReadSectors(d.nNumReadSectors)) return Result::Error("unusable nNumReadSectors");
  abortFlag_ = nullptr;
  engine_.reset();
  readSectors_ = d.nNumReadSectors;
  overlap_ = 0;
  const int32_t engineSectors = std::max(readSectors_, 2);
  readBuffer_.assign(std::size_t(engineSectors) * kSectorBytes, 0);
  overlapBuffer_.clear();
  SetRange(start, end);
  current_ = start_;
  currentSpeed_ = d.nSpeed;
  lastErrorSector_ = -1;
  firstSectorFailures_ = 0;
  // The engine's range reaches a little beyond the track where the disc
  // has audio there.
  preRoll_ = 0;
  while (preRoll_ < kPreRollSectors && ReadableAudio(ActiveToc(), start_ - preRoll_ - 1)) ++preRoll_;
  int32_t last = end_;
  while (last < end_ + kPostRollSectors && ReadableAudio(ActiveToc(), last)) ++last;
  engineFirst_ = start_ - preRoll_;
  if (end_ > start_) {
    auto engine = ParanoiaEngine::Create(*this, engineSectors, engineFirst_, last - 1, ParanoiaModeBits(d.nParanoiaMode));
    if (!engine) return engine.status();
    engine_ = std::move(*engine);
  }
  BeginTrack();
  ripMode_ = 1;
  DebugLogWrite("Leaving CCDExtract::SetupTrackExtractParanoia");
  return Result::Ok();
}

SectorReadOutcome CCDExtract::ReadSectors(uint8_t* buffer, int32_t sector, int32_t count) {
  const DriveParams& d = Active();
  if (Aborted()) return SectorReadOutcome::kAborted;
  if (lastErrorSector_ >= 0 && sector > lastErrorSector_ + 500 && currentSpeed_ != d.nSpeed) {
    SetReadSpeed(-1);
    currentSpeed_ = d.nSpeed;
    lastErrorSector_ = -1;
  }
  const std::size_t bytes = std::size_t(count) * kSectorBytes;
  if (ReadCdRomSector({buffer, bytes}, sector, static_cast<uint32_t>(count)) == 1) return SectorReadOutcome::kRead;
  if (MediumGone()) return SectorReadOutcome::kAborted;
  if (currentSpeed_ > 1) {
    clock_->Sleep(milliseconds(1000));
    lastErrorSector_ = sector;
    SetReadSpeed(1);
    currentSpeed_ = 1;
  }
  // A read elsewhere, so that the drive reaches the sector afresh next time.
  if (bytes <= readBuffer_.size()) (void)ReadCdRomSector(readBuffer_, start_, static_cast<uint32_t>(count));
  // The engine keeps trying an unreadable first sector of its range: give up instead.
  if (sector <= engineFirst_ && engineFirst_ < sector + count && ++firstSectorFailures_ >= kMaxFirstSectorFailures)
    return SectorReadOutcome::kAborted;
  return Aborted() ? SectorReadOutcome::kAborted : SectorReadOutcome::kFailed;
}

void CCDExtract::OnProgress(int32_t sector, int code) {
  DebugLogf("Callback sector %08d code %d string %s \n", sector, code, CallbackName(code));
  if (code == 6) skipSeen_ = true;
}

int CCDExtract::RipChunkParanoia(std::span<uint8_t> buffer, int32_t* byteCount, const std::atomic<bool>* abortFlag) {
  if (!byteCount) return kChunkFailed;
  *byteCount = 0;
  abortFlag_ = abortFlag;
  skipSeen_ = false;
  if (bytesToDo_ <= 0) {
    percent_ = 100;
    return kChunkTrackDone;
  }
  if (buffer.size() < std::size_t(std::max(readSectors_, 0)) * kSectorBytes || readSectors_ <= 0)
    return kChunkFailed;
  if (firstChunk_) {
    current_ = start_;
    SetReadSpeed(-1);
    SpinUp(true);
    firstChunk_ = false;
    if (!engine_) return kChunkFailed;
    // A skip seen here may already concern the track: it stays flagged.
    for (int32_t i = 0; i < preRoll_; ++i)
      if (Aborted() || !engine_->ReadNext()) return kChunkFailed;
  }
  if (!engine_) return kChunkFailed;
  DebugLogf("Current, %8d Start %8d End %8d dwByteToDo %8d \n", current_, start_, end_,
            static_cast<int>(bytesToDo_));
  int32_t sectors = 0;
  while (sectors < readSectors_ && bytesToDo_ > 0) {
    // The engine serves read-ahead sectors without reading: look at the
    // flag before every sector.
    if (Aborted()) return kChunkFailed;
    const uint8_t* data = engine_->ReadNext();
    if (!data) return kChunkFailed;
    std::memcpy(buffer.data() + std::size_t(sectors) * kSectorBytes, data, kSectorBytes);
    *byteCount += kSectorBytes;
    ++sectors;
    bytesToDo_ -= std::min<int64_t>(kSectorBytes, bytesToDo_);
  }
  // The track's last chunk is checked like any other.
  if (skipSeen_) ++jitterErrors_;
  lastReadFrom_ = current_;
  current_ += sectors;
  lastReadTo_ = current_;
  percent_ = bytesToDo_ == 0 ? 100 : static_cast<int>(100 - int64_t{end_ - current_} * 100 / (end_ - start_));
  AddPeak(buffer.data(), std::size_t(*byteCount));
  return skipSeen_ ? kChunkUncorrected : kChunkOk;
}

int CCDExtract::EndTrackExtract() {
  DebugLogWrite("Entering CCDExtract::EndTrackExtract");
  readBuffer_ = {};
  overlapBuffer_ = {};
  engine_.reset();
  ripMode_ = -1;
  SwitchAudioMode(false);
  PreventMediaRemoval(false);
  abortFlag_ = nullptr;
  DebugLogWrite("Leaving CCDExtract::EndTrackExtract");
  return 0;
}

void CCDExtract::ReadPosition(int32_t& from, int32_t& to) const {
  from = lastReadFrom_;
  to = lastReadTo_;
}

}  // namespace quaverly::cd
