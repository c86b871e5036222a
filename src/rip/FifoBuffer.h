// A ring of fixed-size blocks of 16-bit samples between a producer and a
// consumer thread. Not locked itself: CAsyncEncoder guards the copies; the
// free count may be read without the lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/DebugLog.h"

namespace quaverly::rip {

// The log switches of the ring and the asynchronous encoder, from the
// level of "DebugAsynEncoder": 1 or more logs set-up, start and end,
// exactly 2 every write and read, exactly 3 every free-slot query.
struct AsyncEncoderLog {
  ModuleLog lifecycle;
  ModuleLog readWrite;
  ModuleLog available;

  static AsyncEncoderLog FromLevel(int level);
  // The level of key "DebugAsynEncoder" in section "Debug" of `settingsFile`.
  static AsyncEncoderLog FromSettings(const std::filesystem::path& settingsFile);
};

class CFifoBuffer {
 public:
  explicit CFifoBuffer(AsyncEncoderLog log = {}) : log_(log) {}

  // `count` slots of `size` samples, all free.
  bool Init(std::size_t size, std::size_t count);
  void DeInit();
  std::size_t BuffersAvailable() const;
  // Copies up to one slot of samples (at most `size`) into the next slot and
  // returns the count copied; 0 when no slot is free.
  std::size_t Write(const int16_t* samples, std::size_t n);
  // Copies the oldest slot's samples to `target` (room for `size`) and
  // returns their count; 0 when the ring is empty.
  std::size_t Read(int16_t* target);

  std::size_t size() const { return size_; }
  std::size_t count() const { return count_; }

 private:
  AsyncEncoderLog log_;
  std::vector<int16_t> data_;
  std::vector<uint32_t> lengths_;
  std::size_t readIndex_ = 0;
  std::size_t writeIndex_ = 0;
  std::size_t count_ = 0;
  std::size_t size_ = 0;
  std::atomic<std::size_t> free_{0};
};

}  // namespace quaverly::rip
