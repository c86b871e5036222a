#pragma once
#include <atomic>
#include <cstdint>

#include "common/Result.h"

namespace quaverly::rip {

// What the rip job asks of the drive: one track's PCM in chunks, the
// extraction's status, and the tray. The CD layer's CR_ functions stand
// behind it in the program; tests put a scripted track there.
class ITrackExtractor {
 public:
  // RipChunk's results, as the CD layer gives them.
  static constexpr int kChunkOk = 0;
  static constexpr int kChunkFailed = 1;
  static constexpr int kChunkJitterError = 3;
  static constexpr int kChunkTrackDone = 4;

  virtual ~ITrackExtractor() = default;
  // 0 when the sectors first..last (inclusive) are ready to be read;
  // `bufferBytes` is the most one chunk delivers.
  virtual int Open(int32_t firstSector, int32_t lastSector, int32_t& bufferBytes) = 0;
  virtual int RipChunk(uint8_t* buffer, int32_t& bytes, std::atomic<bool>& abort) = 0;
  virtual void Close() = 0;

  virtual int Peak() const = 0;
  virtual int Percent() const = 0;
  virtual int JitterErrors() const = 0;
  virtual int JitterPosition() const = 0;
  // The sectors of the last chunk (after a jitter error, its range).
  virtual void ReadPosition(int32_t& from, int32_t& to) const = 0;

  virtual void LockTray(bool lock) = 0;
  virtual Result Eject() = 0;
};

}  // namespace quaverly::rip
