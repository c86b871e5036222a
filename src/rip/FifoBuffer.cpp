/*
 * Implements the block ring that passes samples from producer to consumer in the order written.
 * Each slot has a fixed size and remembers how many samples it really holds, so a short last block
 * comes out at its true length. Init must come before use; after DeInit the ring has no slots, and
 * both Write and Read return 0.
 */
#include "rip/FifoBuffer.h"

#include <algorithm>

#include "common/PrivateProfile.h"

namespace quaverly::rip {

// Level 2 turns on lifecycle and readWrite logging; level 3 turns on lifecycle and available, but
// not readWrite.
AsyncEncoderLog AsyncEncoderLog::FromLevel(int level) {
  return {ModuleLog(level >= 1), ModuleLog(level == 2), ModuleLog(level == 3)};
}

AsyncEncoderLog AsyncEncoderLog::FromSettings(const std::filesystem::path& settingsFile) {
  if (settingsFile.empty()) return {};
  return FromLevel(ReadProfileInt(settingsFile, "Debug", "DebugAsynEncoder", 0));
}

// Calling it again discards the contents and resizes the ring.
bool CFifoBuffer::Init(std::size_t size, std::size_t count) {
  QV_DEBUG(log_.lifecycle, "Entering CFifoBuffer::Init(%zu,%zu)", size, count);
  lengths_.assign(count, 0);
  data_.assign(size * count, 0);
  size_ = size;
  count_ = count;
  readIndex_ = writeIndex_ = 0;
  free_ = count;
  QV_DEBUG(log_.lifecycle, "Leaving CFifoBuffer::Init()");
  return true;
}

void CFifoBuffer::DeInit() {
  QV_DEBUG(log_.lifecycle, "Entering CFifoBuffer::DeInit()");
  data_ = {};
  lengths_ = {};
  size_ = count_ = 0;
  readIndex_ = writeIndex_ = 0;
  free_ = 0;
  QV_DEBUG(log_.lifecycle, "Leaving CFifoBuffer::DeInit()");
}

std::size_t CFifoBuffer::BuffersAvailable() const {
  const std::size_t available = free_;
  QV_DEBUG(log_.available, "CFifoBuffer::BuffersAvailable() returns %zu", available);
  return available;
}

std::size_t CFifoBuffer::Write(const int16_t* samples, std::size_t n) {
  QV_DEBUG(log_.readWrite, "Entering CFifoBuffer::Write(%zu,%zu) ", n, writeIndex_);
  // Also covers a ring without slots, where the modulo below would divide by zero.
  if (free_ == 0) return 0;
  // Samples beyond one slot are not taken: with a slot size of 4, passing 6 stores and returns 4.
  n = std::min(n, size_);
  std::copy_n(samples, n, data_.begin() + static_cast<std::ptrdiff_t>(writeIndex_ * size_));
  lengths_[writeIndex_] = static_cast<uint32_t>(n);
  --free_;
  // Wraps to the start: with 3 slots, index 2 is followed by 0.
  writeIndex_ = (writeIndex_ + 1) % count_;
  QV_DEBUG(log_.readWrite, "Leaving CFifoBuffer::Write() ");
  return n;
}

std::size_t CFifoBuffer::Read(int16_t* target) {
  QV_DEBUG(log_.readWrite, "Entering CFifoBuffer::Read(%zu) ", readIndex_);
  // Equal indices mean empty or full; the free count tells which.
  if (free_ == count_) {
    QV_DEBUG(log_.readWrite, "Leaving CFifoBuffer::Read() : %d ", 0);
    return 0;
  }
  const std::size_t n = lengths_[readIndex_];
  std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(readIndex_ * size_), n, target);
  ++free_;
  readIndex_ = (readIndex_ + 1) % count_;
  QV_DEBUG(log_.readWrite, "Leaving CFifoBuffer::Read() : %zu ", n);
  return n;
}

}  // namespace quaverly::rip
