/*
 * Measures loudness with libebur128 and turns it into ReplayGain and R128 gain values. Samples go
 * in through Add; Loudness, Peak and LoudnessOf read the accumulated state, and the free functions
 * subtract the loudness from the two reference levels. A meter owns its state, and a moved-from
 * one acts like a meter that measured nothing.
 */
#include "encoders/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace quaverly {
namespace {

constexpr double kReplayGainReference = -18.0;  // LUFS
constexpr double kR128Reference = -23.0;        // LUFS

int16_t Q78(double db) {
  // Fixed point with 8 fractional bits: -6.5 dB gives -1664. The clamp keeps gains beyond about
  // 128 dB either way from wrapping in the cast.
  return static_cast<int16_t>(std::clamp(std::lround(db * 256.0), -32768L, 32767L));
}

}  // namespace

LoudnessMeter::LoudnessMeter(int sampleRate, int channels)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK)),
      channels_(channels) {}

LoudnessMeter::~LoudnessMeter() {
  if (state_) ebur128_destroy(&state_);
}

LoudnessMeter::LoudnessMeter(LoudnessMeter&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), channels_(other.channels_) {}

LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&& other) noexcept {
  if (this != &other) {
    if (state_) ebur128_destroy(&state_);
    // Leaves other with a null state so that its destructor does not destroy the same state again.
    state_ = std::exchange(other.state_, nullptr);
    channels_ = other.channels_;
  }
  return *this;
}

void LoudnessMeter::Add(const int16_t* items, std::size_t frames) {
  if (state_ && frames > 0) ebur128_add_frames_short(state_, items, frames);
}

std::optional<double> LoudnessMeter::Loudness() const {
  double lufs = 0;
  // Silence comes back as negative infinity, which the isfinite test turns into no value.
  if (!state_ || ebur128_loudness_global(state_, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
    return std::nullopt;
  return lufs;
}

double LoudnessMeter::Peak() const {
  double peak = 0;
  for (int c = 0; state_ && c < channels_; ++c) {
    double channelPeak = 0;
    if (ebur128_sample_peak(state_, static_cast<unsigned>(c), &channelPeak) == EBUR128_SUCCESS)
      peak = std::max(peak, channelPeak);
  }
  return peak;
}

std::optional<double> LoudnessMeter::LoudnessOf(std::span<const LoudnessMeter* const> meters) {
  std::vector<ebur128_state*> states;
  for (const LoudnessMeter* m : meters)
    if (m && m->state_) states.push_back(m->state_);
  double lufs = 0;
  // The library gates the blocks of all states together, so long files weigh more than short ones;
  // averaging the single loudness values would give another result.
  if (states.empty() || ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
      !std::isfinite(lufs))
    return std::nullopt;
  return lufs;
}

std::optional<ReplayGainValues> TrackReplayGain(const LoudnessMeter& meter) {
  const std::optional<double> lufs = meter.Loudness();
  if (!lufs) return std::nullopt;
  ReplayGainValues v;
  // At -9.5 LUFS the track gain is -8.5 dB and the R128 gain -13.5 dB, stored as -3456.
  v.trackGainDb = kReplayGainReference - *lufs;
  v.trackPeak = meter.Peak();
  v.r128TrackGain = Q78(kR128Reference - *lufs);
  return v;
}

void SetAlbumReplayGain(ReplayGainValues& values, double albumLoudness, double albumPeak) {
  values.albumGainDb = kReplayGainReference - albumLoudness;
  values.albumPeak = albumPeak;
  values.r128AlbumGain = Q78(kR128Reference - albumLoudness);
}

}  // namespace quaverly
