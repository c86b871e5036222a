#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cd/AspiCD.h"
#include "cd/ExtractClock.h"
#include "cd/ParanoiaEngine.h"
#include "common/Result.h"

namespace quaverly::cd {

// Results of one chunk.
inline constexpr int kChunkOk = 0;
inline constexpr int kChunkFailed = 1;
inline constexpr int kChunkUncorrected = 3;  // delivered, with an uncorrected error or a skip
inline constexpr int kChunkTrackDone = 4;

// Sectors per read that an extraction can run with.
bool UsableReadSectors(int32_t sectors);

// The CD layer's one instance: the drive list and transport below it, and
// the extraction of one track at a time on the active drive, as raw 16-bit
// stereo PCM in chunks. Mode 0 reads blocks that overlap and finds each
// block's place by comparing the overlap (jitter correction); mode 1 reads
// through the paranoia engine, which verifies and repairs the data itself.
class CCDExtract : public CAspiCD, private ParanoiaReader {
 public:
  CCDExtract(std::filesystem::path iniFile, std::unique_ptr<IAspiTransport> transport);
  ~CCDExtract() override;

  // Mode 0. `start` is the track's first sector, `end` one past its last.
  Result SetupTrackExtract(int32_t start, int32_t end);
  int RipChunk(std::span<uint8_t> buffer, int32_t* byteCount);
  // The skip, in bytes, that puts the new read right after the data
  // delivered before; sets the jitter error flag when nothing matches.
  int32_t CorrectJitter(const uint8_t* overlap, const uint8_t* read, int32_t bytesRead);

  // Mode 1. The abort flag is read while the engine reads.
  Result SetupTrackExtractParanoia(int32_t start, int32_t end);
  int RipChunkParanoia(std::span<uint8_t> buffer, int32_t* byteCount, const std::atomic<bool>* abortFlag);

  int EndTrackExtract();
  // The mode of the extraction set up last (0 or 1); -1 when none is.
  int ripMode() const { return ripMode_; }

  int32_t peak() const { return peak_; }
  int percent() const { return percent_; }
  int jitterErrorCount() const { return jitterErrors_; }
  int jitterPosition() const { return jitterPosition_; }
  // The sectors of the last chunk: [from, to).
  void ReadPosition(int32_t& from, int32_t& to) const;
  // The extraction's sector range, [start, end).
  int32_t startSector() const { return start_; }
  int32_t endSector() const { return end_; }

  // The clock the waits go through (the system's by default).
  void SetClock(std::shared_ptr<ExtractClock> clock) { clock_ = std::move(clock); }

 private:
  // ParanoiaReader: the engine's read function and progress callback.
  SectorReadOutcome ReadSectors(uint8_t* buffer, int32_t sector, int32_t count) override;
  void OnProgress(int32_t sector, int code) override;

  void SetRange(int32_t start, int32_t end);
  void BeginTrack();
  void SpinUp(bool secure);
  // Reads R sectors at the current sector; returns the skip and whether
  // the data came out uncorrected.
  int32_t ReadChunk(int32_t sectors, bool& uncorrected);
  // The last command found no disc in the drive.
  bool MediumGone() const;
  bool Aborted() const { return abortFlag_ && abortFlag_->load(std::memory_order_relaxed); }
  void AddPeak(const uint8_t* data, std::size_t bytes);

  std::shared_ptr<ExtractClock> clock_;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> overlapBuffer_;
  int ripMode_ = -1;
  int32_t readSectors_ = 0;       // sectors per read
  int32_t overlap_ = 0;           // overlap sectors in force (mode 0)
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t current_ = 0;
  int64_t bytesToDo_ = 0;
  int32_t sectorsToDo_ = 0;
  int32_t lastReadFrom_ = 0;      // the sectors the last chunk read: [from, to)
  int32_t lastReadTo_ = 0;
  bool firstChunk_ = false;
  bool jitterFlag_ = false;
  bool overlapStale_ = false;     // the last read failed: its tail is no anchor
  int32_t peak_ = 0;
  int percent_ = 0;
  int jitterErrors_ = 0;
  int jitterPosition_ = 50;
  int currentSpeed_ = 0;
  int32_t lastErrorSector_ = -1;
  // Mode 1.
  const std::atomic<bool>* abortFlag_ = nullptr;
  std::unique_ptr<ParanoiaEngine> engine_;
  int32_t preRoll_ = 0;           // sectors read ahead of the track and dropped
  int32_t engineFirst_ = 0;       // the engine's first sector
  int firstSectorFailures_ = 0;
  bool skipSeen_ = false;
};

}  // namespace quaverly::cd
