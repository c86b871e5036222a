#include "pipeline/Mp3Downmix.h"

#include <algorithm>
#include <cmath>

namespace quaverly {
namespace {

enum Side { kLeft, kRight, kCentre, kLfe };

// Speaker positions in the order of the WAV channel mask bits.
constexpr Side kMaskOrder[] = {kLeft,  kRight, kCentre, kLfe,  kLeft,   kRight, kLeft,  kRight, kCentre,
                               kLeft,  kRight, kCentre, kLeft, kCentre, kRight, kLeft, kCentre, kRight};

// Position of channel `c` of a file with `n` channels and the default layout.
Side PositionOf(int c, int n) {
  static constexpr Side kQuad[] = {kLeft, kRight, kLeft, kRight};
  static constexpr Side k61[] = {kLeft, kRight, kCentre, kLfe, kCentre, kLeft, kRight};
  if (n == 4) return kQuad[c];
  if (n == 5) return c < 3 ? kMaskOrder[c] : kMaskOrder[c + 1];  // no LFE
  if (n == 7) return k61[c];
  if (c < static_cast<int>(std::size(kMaskOrder))) return kMaskOrder[c];
  return c % 2 ? kRight : kLeft;
}

}  // namespace

StereoDownmix::StereoDownmix(int channels)
    : channels_(channels), left_(static_cast<std::size_t>(channels)), right_(static_cast<std::size_t>(channels)) {
  const float half = static_cast<float>(M_SQRT1_2);
  for (int c = 0; c < channels; ++c) {
    // The main pair at full weight, the other speakers at -3 dB.
    const float w = c < 2 ? 1.0f : half;
    switch (PositionOf(c, channels)) {
      case kLeft: left_[c] = w; break;
      case kRight: right_[c] = w; break;
      case kCentre: left_[c] = right_[c] = half; break;
      case kLfe: break;
    }
  }
  float sumL = 0, sumR = 0;
  for (int c = 0; c < channels; ++c) {
    sumL += left_[c];
    sumR += right_[c];
  }
  const float scale = 1.0f / std::max({sumL, sumR, 1.0f});
  for (int c = 0; c < channels; ++c) {
    left_[c] *= scale;
    right_[c] *= scale;
  }
}

void StereoDownmix::Apply(const int16_t* in, int64_t frames, int16_t* out) const {
  for (int64_t f = 0; f < frames; ++f, in += channels_, out += 2) {
    float l = 0, r = 0;
    for (int c = 0; c < channels_; ++c) {
      l += left_[c] * in[c];
      r += right_[c] * in[c];
    }
    out[0] = static_cast<int16_t>(std::lrint(std::clamp(l, -32768.0f, 32767.0f)));
    out[1] = static_cast<int16_t>(std::lrint(std::clamp(r, -32768.0f, 32767.0f)));
  }
}

}  // namespace quaverly
