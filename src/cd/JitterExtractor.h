#pragma once
#include "cd/TrackExtraction.h"

namespace quaverly::cd {

// Block reads that overlap, each block put in its place by finding the
// previous block's tail in it (jitter correction).
class JitterExtractor : public TrackExtraction {
 public:
  // `start` is the track's first sector, `end` one past its last.
  static std::unique_ptr<TrackExtraction> Open(CAspiCD& drive, int32_t start, int32_t end);

  Chunk Next(std::span<uint8_t> buffer, std::stop_token stop) override;
  // The skip, in bytes, that puts the new read right after the data
  // delivered before; sets the jitter error flag when nothing matches.
  int32_t CorrectJitter(const uint8_t* overlap, const uint8_t* read, int32_t bytesRead);

 private:
  JitterExtractor(CAspiCD& drive, int32_t start, int32_t end);
  // Reads R sectors at the current sector; returns the skip and whether
  // the data came out uncorrected.
  int32_t ReadChunk(int32_t sectors, bool& uncorrected);

  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> overlapBuffer_;  // the last read's tail
  int32_t overlap_ = 0;                 // overlap sectors in force
  int32_t sectorsToDo_ = 0;
  bool jitterFlag_ = false;
  bool overlapStale_ = false;  // the last read failed: its tail is no anchor
};

}  // namespace quaverly::cd
