#pragma once
#include <cstdint>
#include <memory>

#include "common/Result.h"

namespace quaverly::cd {

enum class SectorReadOutcome { kRead, kFailed, kAborted };

// What the secure engine reads through: the extraction's sector reads on
// the active drive, and where its progress events go.
class ParanoiaReader {
 public:
  virtual ~ParanoiaReader() = default;
  // Fills `buffer` with `count` sectors (2,352 bytes each) from `sector`.
  virtual SectorReadOutcome ReadSectors(uint8_t* buffer, int32_t sector, int32_t count) = 0;
  // An engine event: the sector it concerns and the event code (0 read,
  // 1 verify, ... 6 skip, ... 12 transport error).
  virtual void OnProgress(int32_t sector, int code) = 0;
};

// The cdparanoia engine bound to a ParanoiaReader. It runs on a drive
// structure of its own with our read function; no device is opened.
// Only one engine reads at a time: its progress callback carries no user
// pointer and reaches the reading engine through one process-wide pointer,
// set only while ReadNext runs.
class ParanoiaEngine {
 public:
  // An engine over sectors `first`..`last` (inclusive), reading at most
  // `sectorsPerRead` sectors at a time (at least 2), with the mode bits.
  static ResultOf<std::unique_ptr<ParanoiaEngine>> Create(ParanoiaReader& reader, int sectorsPerRead, int32_t first,
                                                          int32_t last, int modeBits);
  ~ParanoiaEngine();
  ParanoiaEngine(const ParanoiaEngine&) = delete;
  ParanoiaEngine& operator=(const ParanoiaEngine&) = delete;

  // Places the cursor; false outside the range.
  bool Seek(int32_t sector);
  // The next sector's 2,352 bytes, valid until the next call; nullptr when
  // the engine gave up or the reader aborted.
  const uint8_t* ReadNext();

 private:
  struct Drive;
  ParanoiaEngine(ParanoiaReader& reader, std::unique_ptr<Drive> drive);

  ParanoiaReader& reader_;
  std::unique_ptr<Drive> drive_;
  void* engine_ = nullptr;
};

}  // namespace quaverly::cd
