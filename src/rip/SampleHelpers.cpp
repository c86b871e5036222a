/*
 * Scales, folds, doubles and thins 16-bit PCM, mostly inside the caller's own buffer. BlockShaper
 * chains the first three for a stream: Configure picks the channel step, then Shape scales each
 * block before folding or doubling it. Counts are in samples, not frames, unless a name says
 * otherwise.
 */
#include "rip/SampleHelpers.h"

#include <algorithm>

namespace quaverly::rip {

void Normalise(int16_t* samples, std::size_t count, double factor) {
  if (factor == 1.0) return;
  for (std::size_t i = 0; i < count; ++i) {
    // Truncation toward zero after adding 0.5, as the conversion does.
    const double scaled = factor * samples[i] + 0.5;
    // A factor above 1 can leave the 16-bit range, where the cast would be undefined: 30000 × 1.5
    // is held at 32767.
    const double clipped = std::clamp(scaled, -32768.0, 32767.0);
    samples[i] = static_cast<int16_t>(clipped);
  }
}

std::size_t Downmix(int16_t* samples, std::size_t count) {
  const std::size_t frames = count / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    // Halving before adding keeps the sum within 16 bits. Writing at i never overtakes the reads
    // at 2i.
    samples[i] = static_cast<int16_t>(samples[2 * i] / 2 + samples[2 * i + 1] / 2);
  }
  return frames;
}

std::size_t Upmix(int16_t* samples, std::size_t count) {
  // Going backwards, the writes at 2i and 2i + 1 never hit a sample still to be read.
  for (std::size_t i = count; i-- > 0;) {
    const int16_t sample = samples[i];
    samples[2 * i] = sample;
    samples[2 * i + 1] = sample;
  }
  return count * 2;
}

std::size_t HalveRate(int16_t* samples, std::size_t count, int channels) {
  const std::size_t width = static_cast<std::size_t>(std::max(channels, 1));
  const std::size_t frames = count / width;
  std::size_t out = 0;
  std::size_t frame = 0;
  for (; frame + 1 < frames; frame += 2) {
    for (std::size_t c = 0; c < width; ++c) {
      const int a = samples[frame * width + c];
      const int b = samples[(frame + 1) * width + c];
      samples[out++] = static_cast<int16_t>((a + b) / 2);
    }
  }
  if (frame < frames) {
    for (std::size_t c = 0; c < width; ++c) samples[out++] = samples[frame * width + c];
  }
  return out;
}

void BlockShaper::Configure(bool downmix, bool upmix, std::size_t blockSamples) {
  downmix_ = downmix;
  upmix_ = upmix;
  upmixBuffer_.assign(upmix ? 2 * blockSamples : 0, 0);
}

void BlockShaper::Clear() {
  downmix_ = upmix_ = false;
  upmixBuffer_.clear();
  upmixBuffer_.shrink_to_fit();
}

std::span<const int16_t> BlockShaper::Shape(int16_t* samples, std::size_t count, double factor) {
  Normalise(samples, count, factor);
  if (downmix_) return {samples, Downmix(samples, count)};
  if (upmix_) {
    // The buffer holds one configured block doubled, so a longer input is cut to that block.
    count = std::min(count, upmixBuffer_.size() / 2);
    std::copy_n(samples, count, upmixBuffer_.begin());
    return {upmixBuffer_.data(), Upmix(upmixBuffer_.data(), count)};
  }
  return {samples, count};
}

}  // namespace quaverly::rip
