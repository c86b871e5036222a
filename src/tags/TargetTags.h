// Loudness tags written into a finished target by format (chosen by its extension).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/Result.h"

namespace quaverly {

// What a file's tags say about its loudness.
struct ReplayGainValues {
  double trackGainDb = 0;  // against the −18 LUFS reference
  double trackPeak = 0;    // 1.0 full scale
  std::optional<double> albumGainDb;
  std::optional<double> albumPeak;
  int16_t r128TrackGain = 0;  // Opus: Q7.8 dB against −23 LUFS
  std::optional<int16_t> r128AlbumGain;
};

// REPLAYGAIN_TRACK_GAIN/PEAK and, when set, REPLAYGAIN_ALBUM_GAIN/PEAK:
// Vorbis comments in FLAC and Ogg, TXXX frames in MP3 (ID3v2.3), attributes
// in WMA. Opus files get R128_TRACK_GAIN/R128_ALBUM_GAIN instead. WAV and
// other targets get nothing (success).
Result WriteReplayGain(const std::string& path, const ReplayGainValues& values);

// "-6.53 dB" and "0.988547".
std::string GainText(double db);
std::string PeakText(double peak);

}  // namespace quaverly
