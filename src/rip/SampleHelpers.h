#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quaverly::rip {

// The sample steps every in-process encoder applies before its codec.

// factor × sample + 0.5, truncated toward zero and clipped to 16 bits; a
// factor of exactly 1.0 leaves the samples untouched.
void Normalise(int16_t* samples, std::size_t count, double factor);

// Stereo → mono in place: each frame becomes left / 2 + right / 2.
// Returns the mono sample count.
std::size_t Downmix(int16_t* samples, std::size_t count);

// Mono → stereo in place: `samples` holds `count` mono samples and room for
// twice as many; each is written twice, from the end backwards.
// Returns the stereo sample count.
std::size_t Upmix(int16_t* samples, std::size_t count);

// 2:1 rate reduction in place: each pair of consecutive frames becomes its
// average, channel by channel, so left and right stay apart. An odd last
// frame is kept as it is. Returns the new sample count.
std::size_t HalveRate(int16_t* samples, std::size_t count, int channels);

// The steps of one open stream, in order: normalisation, then downmix or
// upmix. Upmixing needs a second buffer of twice the block.
class BlockShaper {
 public:
  // `blockSamples`: the largest input block.
  void Configure(bool downmix, bool upmix, std::size_t blockSamples);
  void Clear();
  // The samples to hand to the codec: `samples` changed in place, or the
  // upmix buffer.
  std::span<const int16_t> Shape(int16_t* samples, std::size_t count, double factor);

 private:
  bool downmix_ = false;
  bool upmix_ = false;
  std::vector<int16_t> upmixBuffer_;
};

}  // namespace quaverly::rip
