#pragma once
#include <array>
#include <cstdint>
#include <cstring>

namespace quaverly::vorbismodule {

// Callers exchange PCM in WAV speaker order (FL FR C LFE BL BR SL SR);
// Vorbis streams keep their own order for 3 to 8 channels (FL C FR ...).
// wavIndex[v] is the WAV position of Vorbis channel v.
class ChannelOrder {
 public:
  explicit ChannelOrder(int channels) : channels_(channels) {
    static constexpr int8_t kOrders[9][8] = {
        {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4},
        {0, 2, 1, 4, 5, 3}, {0, 2, 1, 5, 6, 4, 3}, {0, 2, 1, 6, 7, 4, 5, 3}};
    identity_ = channels < 3 || channels > 8 || channels == 4;
    if (!identity_)
      for (int v = 0; v < channels; ++v) wavIndex_[static_cast<std::size_t>(v)] = kOrders[channels][v];
  }

  // The WAV position of Vorbis channel `v`.
  int WavIndex(int v) const { return identity_ ? v : wavIndex_[static_cast<std::size_t>(v)]; }

  // Rearranges interleaved 16-bit frames (any alignment) from Vorbis order
  // to WAV order.
  void VorbisToWav(uint8_t* items, std::size_t frames) const {
    if (identity_) return;
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels_);
    uint8_t frame[16];
    for (std::size_t f = 0; f < frames; ++f, items += frameBytes) {
      for (int v = 0; v < channels_; ++v) std::memcpy(frame + 2 * wavIndex_[static_cast<std::size_t>(v)], items + 2 * v, 2);
      std::memcpy(items, frame, frameBytes);
    }
  }

 private:
  int channels_;
  bool identity_;
  std::array<int8_t, 8> wavIndex_{};
};

}  // namespace quaverly::vorbismodule
