#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tags/TargetTags.h"

#include <ebur128.h>

namespace quaverly {

// EBU R128 loudness and sample peak of one stream, measured block by block
// as the encoder is fed. The histogram mode keeps the state small however
// long the stream is.
class LoudnessMeter {
 public:
  LoudnessMeter(int sampleRate, int channels);
  ~LoudnessMeter();
  LoudnessMeter(LoudnessMeter&&) noexcept;
  LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

  bool ok() const { return state_ != nullptr; }
  void Add(const int16_t* items, std::size_t frames);
  // Integrated loudness in LUFS; none for silence or a stream too short to gate.
  std::optional<double> Loudness() const;
  // The largest sample magnitude, 1.0 full scale.
  double Peak() const;

  // The integrated loudness of several streams taken as one.
  static std::optional<double> LoudnessOf(std::span<const LoudnessMeter* const> meters);

 private:
  ebur128_state* state_ = nullptr;
  int channels_ = 0;
};

// The track values of a measured stream; none when it has no loudness.
std::optional<ReplayGainValues> TrackReplayGain(const LoudnessMeter& meter);
// Adds the album values from the loudness and the highest peak of the album.
void SetAlbumReplayGain(ReplayGainValues& values, double albumLoudness, double albumPeak);

}  // namespace quaverly
