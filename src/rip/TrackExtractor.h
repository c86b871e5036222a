#pragma once
#include <cstdint>
#include <span>
#include <stop_token>

#include "cd/TrackExtraction.h"
#include "common/Result.h"

namespace quaverly::rip {

// What the rip job asks of the drive: one track's PCM in chunks, the
// extraction's status, and the tray. A cd::Drive stands behind it in the
// program; tests put a scripted track there.
class ITrackExtractor {
 public:
  virtual ~ITrackExtractor() = default;
  // Makes the sectors first..last (inclusive) ready to be read;
  // `bufferBytes` is the most one chunk delivers.
  virtual Result Open(int32_t firstSector, int32_t lastSector, int32_t& bufferBytes) = 0;
  // The next chunk into `buffer` (bufferBytes long); Stop reaches the
  // extraction through `stop`.
  virtual cd::Chunk RipChunk(std::span<uint8_t> buffer, std::stop_token stop) = 0;
  virtual void Close() = 0;

  virtual int Peak() const = 0;
  virtual int Percent() const = 0;
  virtual int JitterErrors() const = 0;
  virtual int JitterPosition() const = 0;

  virtual void LockTray(bool lock) = 0;
  virtual Result Eject() = 0;
};

}  // namespace quaverly::rip
