#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quaverly::test {

// Interleaved 16-bit test signal: a sine per channel (440 Hz, 660 Hz, ...),
// plus a little deterministic noise so that every sample differs.
std::vector<int16_t> MakeTone(int sampleRate, int channels, int64_t frames, double amplitude = 0.5);

// A rising sweep (100 Hz to 5 kHz over each second), the same on every
// channel: unlike a steady tone it lines up with a copy of itself at one
// lag only.
std::vector<int16_t> MakeSweep(int rate, int channels, int64_t frames);

// One exponential sweep from 100 Hz to 8 kHz over the whole length, the same
// in every channel: every band of the codec gets some of it.
std::vector<int16_t> MakeExponentialSweep(int sampleRate, int channels, int64_t frames);

// Writes a WAV file; `format` is a libsndfile subtype (default 16-bit PCM).
void WriteWav(const std::string& path, int sampleRate, int channels, const std::vector<int16_t>& items,
              int subtype = 0);

struct WavContent {
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> items;
};
// Reads any file libsndfile reads, as 16-bit items; empty on failure.
WavContent ReadWav(const std::string& path);

}  // namespace quaverly::test
