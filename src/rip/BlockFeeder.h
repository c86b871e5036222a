#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/Result.h"

namespace quaverly::rip {

// Cuts a stream of samples into the encoder's input blocks: every complete
// block goes to `sink` at once, the remainder waits for the next chunk,
// and Flush hands over the last partial block.
class BlockFeeder {
 public:
  using Sink = std::function<Result(int16_t* samples, std::size_t count)>;

  BlockFeeder(std::size_t blockSamples, Sink sink);

  Result Add(const int16_t* samples, std::size_t count);
  Result Flush();

 private:
  std::size_t blockSamples_;
  Sink sink_;
  std::vector<int16_t> pending_;
  std::size_t filled_ = 0;
};

}  // namespace quaverly::rip
