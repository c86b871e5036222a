/*
 * Builds interleaved 16-bit test signals by formula and moves them to and from sound files through
 * libsndfile. The generators use no outside state, so equal arguments give equal samples. Sample f
 * of channel c sits at f * channels + c in all of them, which is the layout the writer and the
 * reader use too.
 */
#include "support/WavFixture.h"

#include <cmath>
#include <sndfile.h>

namespace quaverly::test {

std::vector<int16_t> MakeTone(int sampleRate, int channels, int64_t frames, double amplitude) {
  std::vector<int16_t> items(static_cast<std::size_t>(frames * channels));
  // The fixed seed makes the noise repeatable. It advances once per item, not per frame, so
  // channels get different noise.
  uint32_t noise = 12345;
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double freq = 440.0 * (1.0 + 0.5 * c);
      const double v = amplitude * std::sin(2 * M_PI * freq * static_cast<double>(f) / sampleRate) +
                       ((noise >> 16) % 64 - 32) / 32768.0;
      items[static_cast<std::size_t>(f * channels + c)] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
  }
  return items;
}

std::vector<int16_t> MakeSweep(int rate, int channels, int64_t frames) {
  std::vector<int16_t> items(static_cast<std::size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f % rate) / rate;
    // The phase is the integral of 100 + 4900t Hz. At t = 1 it reaches 100 + 2450 = 2550 whole
    // cycles, so the restart at the next second makes no jump.
    const double v = 0.5 * std::sin(2 * M_PI * (100.0 * t + 0.5 * 4900.0 * t * t));
    for (int c = 0; c < channels; ++c) items[static_cast<std::size_t>(f * channels + c)] = static_cast<int16_t>(v * 32767);
  }
  return items;
}

std::vector<int16_t> MakeExponentialSweep(int sampleRate, int channels, int64_t frames) {
  std::vector<int16_t> items(static_cast<std::size_t>(frames * channels));
  const double f0 = 100, f1 = 8000, seconds = static_cast<double>(frames) / sampleRate;
  // k = ln(80): at the end exp(k) = 80 brings the frequency from 100 to 8000 Hz.
  const double k = std::log(f1 / f0);
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    // Exponential sweep: phase is the integral of the instantaneous frequency.
    const double phase = 2 * M_PI * f0 * seconds / k * (std::exp(t / seconds * k) - 1);
    const auto v = static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(phase)));
    for (int c = 0; c < channels; ++c) items[static_cast<std::size_t>(i * channels + c)] = v;
  }
  return items;
}

void WriteWav(const std::string& path, int sampleRate, int channels, const std::vector<int16_t>& items,
              int subtype) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (subtype ? subtype : SF_FORMAT_PCM_16);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed open is silent here; it shows up later as an empty ReadWav result.
  if (!f) return;
  sf_write_short(f, items.data(), static_cast<sf_count_t>(items.size()));
  sf_close(f);
}

WavContent ReadWav(const std::string& path) {
  WavContent out;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return out;
  out.sampleRate = info.samplerate;
  out.channels = info.channels;
  out.items.resize(static_cast<std::size_t>(info.frames * info.channels));
  // The count is in items, not frames. The vector is then cut to what was really read, in case the
  // header promised more.
  const sf_count_t got = sf_read_short(f, out.items.data(), static_cast<sf_count_t>(out.items.size()));
  out.items.resize(static_cast<std::size_t>(got));
  sf_close(f);
  return out;
}

}  // namespace quaverly::test
