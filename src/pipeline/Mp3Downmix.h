#pragma once
#include <cstdint>
#include <vector>

namespace quaverly {

// Folds interleaved frames of three or more channels into stereo, for
// encoders that take at most two. Channels are taken in the usual WAV
// speaker order (front left, front right, centre, LFE, back left, back
// right, ...); centres go to both sides at -3 dB, the LFE is left out, and
// the weights are scaled so that a full-scale input cannot clip.
class StereoDownmix {
 public:
  explicit StereoDownmix(int channels);
  // `frames` frames of `channels` items in, `frames` frames of 2 items out.
  void Apply(const int16_t* in, int64_t frames, int16_t* out) const;

 private:
  int channels_;
  std::vector<float> left_, right_;  // weight of each source channel
};

}  // namespace quaverly
