/*
 * Collects samples in one fixed-size buffer and hands it to the sink whenever it fills; a caller
 * ends with Flush, since a shorter tail otherwise stays behind.
 */
#include "rip/BlockFeeder.h"

#include <algorithm>

namespace quaverly::rip {

BlockFeeder::BlockFeeder(std::size_t blockSamples, Sink sink)
    : blockSamples_(std::max<std::size_t>(blockSamples, 1)), sink_(std::move(sink)), pending_(blockSamples_) {}

Result BlockFeeder::Add(const int16_t* samples, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, blockSamples_ - filled_);
    std::copy_n(samples, n, pending_.data() + filled_);
    filled_ += n;
    samples += n;
    count -= n;
    if (filled_ == blockSamples_) {
      // Emptied before the call, so a block the sink refuses is dropped and not offered again.
      filled_ = 0;
      if (Result r = sink_(pending_.data(), blockSamples_); !r) return r;
    }
  }
  return Result::Ok();
}

Result BlockFeeder::Flush() {
  if (filled_ == 0) return Result::Ok();
  const std::size_t n = filled_;
  filled_ = 0;
  return sink_(pending_.data(), n);
}

}  // namespace quaverly::rip
