#pragma once
#include "cd/ParanoiaEngine.h"
#include "cd/TrackExtraction.h"

namespace quaverly::cd {

// Reads through the paranoia engine, which verifies and repairs the data
// itself; a chunk with a skip comes back uncorrected, naming the sectors
// the engine reported skipping (which may lie in a chunk still to come).
class ParanoiaExtractor : public TrackExtraction, private ParanoiaReader {
 public:
  // `start` is the track's first sector, `end` one past its last.
  static ResultOf<std::unique_ptr<TrackExtraction>> Open(CAspiCD& drive, int32_t start, int32_t end);
  ~ParanoiaExtractor() override;

  Chunk Next(std::span<uint8_t> buffer, std::stop_token stop) override;

 private:
  ParanoiaExtractor(CAspiCD& drive, int32_t start, int32_t end);
  // ParanoiaReader: the engine's read function and progress callback.
  SectorReadOutcome ReadSectors(uint8_t* buffer, int32_t sector, int32_t count) override;
  void OnProgress(int32_t sector, int code) override;
  bool Stopped() const { return stop_.stop_requested(); }

  std::vector<uint8_t> scratch_;  // spin-up reads and the re-seek after a failed read
  std::unique_ptr<ParanoiaEngine> engine_;
  std::stop_token stop_;          // the running chunk's
  int currentSpeed_ = 0;
  int32_t lastErrorSector_ = -1;
  int32_t preRoll_ = 0;           // sectors read ahead of the track and dropped
  int32_t engineFirst_ = 0;       // the engine's first sector
  int firstSectorFailures_ = 0;
  bool skipSeen_ = false;
  SectorRange skipped_;  // the sectors of this chunk's skips, as the engine's callback gave them
};

}  // namespace quaverly::cd
