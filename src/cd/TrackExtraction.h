#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "cd/AspiCD.h"
#include "cd/ExtractClock.h"
#include "common/Result.h"

namespace quaverly::cd {

// What one chunk of an extraction came to. The numbers are the flat
// interface's return codes.
enum class ChunkOutcome : int {
  kOk = 0,
  kFailed = 1,       // nothing usable: the drive, the settings or a stop
  kUncorrected = 3,  // delivered, with an uncorrected error or a skip
  kDone = 4,         // nothing left: the track is complete
};

// Sectors [from, to).
struct SectorRange {
  int32_t from = 0;
  int32_t to = 0;
};

struct Chunk {
  ChunkOutcome outcome = ChunkOutcome::kFailed;
  int32_t bytes = 0;  // delivered into the caller's buffer
  // With kUncorrected: the sectors the chunk read, where the error lies.
  std::optional<SectorRange> errorSectors;
};

// Sectors per read that an extraction can run with.
bool UsableReadSectors(int32_t sectors);

// True when the disc has readable audio at `sector`, by the drive's table
// of contents: inside an audio track and before the lead-out, or before the
// gap ahead of a session of another kind.
bool ReadableAudio(const DriveToc& toc, int32_t sector);

// One track's extraction on the drive's active drive, as raw 16-bit stereo
// PCM in chunks. Made for one track; while it lives the drive is in audio
// block mode and its tray locked (as the drive's settings ask), both
// released when it goes.
class TrackExtraction {
 public:
  // The extraction of sectors first..last (inclusive) in the active drive's
  // nRippingMode: block reads with jitter correction (0) or the paranoia
  // engine (1). An error with any other mode or unusable settings.
  static ResultOf<std::unique_ptr<TrackExtraction>> Open(CAspiCD& drive, int32_t first, int32_t last);

  virtual ~TrackExtraction();
  TrackExtraction(const TrackExtraction&) = delete;
  TrackExtraction& operator=(const TrackExtraction&) = delete;

  // The next chunk into `buffer`, which holds chunkBytes(). The paranoia
  // engine watches `stop` between sectors; block reads return after each read.
  virtual Chunk Next(std::span<uint8_t> buffer, std::stop_token stop) = 0;

  int32_t chunkBytes() const { return readSectors_ * kSectorBytes; }
  int32_t peak() const { return peak_; }
  int percent() const { return percent_; }
  int jitterErrors() const { return jitterErrors_; }
  // Where the last match lay in the search window, in percent.
  int jitterPosition() const { return jitterPosition_; }
  // The sectors of the last chunk.
  SectorRange lastRead() const { return lastRead_; }
  // The extraction's sector range, [start, end).
  int32_t startSector() const { return start_; }
  int32_t endSector() const { return end_; }

 protected:
  // Sectors [start, end) before the drive's offsets.
  TrackExtraction(CAspiCD& drive, int32_t start, int32_t end);
  // Audio block mode and the tray lock; the counters start over.
  void Begin();
  // Reads the first sector again and again for the drive's spin-up time.
  void SpinUp(std::span<uint8_t> scratch, bool secure, const std::stop_token& stop);
  void AddPeak(const uint8_t* data, std::size_t bytes);
  // The last command found no disc in the drive.
  bool MediumGone() const;
  Chunk Delivered(int32_t bytes, bool uncorrected) const;
  // Reads `count` sectors at `sector` as a drive without a read offset
  // would deliver them: the drive's nReadOffset applied, samples beyond the
  // disc's audio as zeros. False when the drive's read failed.
  bool ReadAudio(std::span<uint8_t> target, int32_t sector, int32_t count);

  CAspiCD& drive_;
  std::shared_ptr<ExtractClock> clock_;
  int32_t readSectors_ = 0;  // sectors per read, and per chunk
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t current_ = 0;
  int64_t bytesToDo_ = 0;
  bool firstChunk_ = true;
  int32_t peak_ = 0;
  int percent_ = 0;
  int jitterErrors_ = 0;
  int jitterPosition_ = 50;
  SectorRange lastRead_;

 private:
  bool begun_ = false;  // the drive is in audio mode and locked
  int64_t offsetBytes_ = 0;
  std::vector<uint8_t> shifted_;  // the sectors a shifted read spans
};

}  // namespace quaverly::cd
