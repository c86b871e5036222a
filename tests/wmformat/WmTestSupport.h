#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quaverly::test {

// Everything the sync reader delivers for `path` (stereo items), and its rate.
struct Decoded {
  bool ok = false;
  uint32_t rate = 0;
  std::vector<int16_t> items;
};
Decoded DecodeAll(const std::string& path);

// A rising sweep (100 Hz to 5 kHz over each second), the same on every
// channel: unlike a steady tone it lines up with a copy of itself at one
// lag only.
std::vector<int16_t> MakeSweep(int rate, int channels, int64_t frames);

// Encodes interleaved 16-bit PCM to a WMA file with the shared encoder.
bool EncodeWma(const std::string& path, const std::vector<int16_t>& items, int rate, int channels,
               uint32_t bitsPerSecond = 128000);

// The lag (in frames, within +-maxLag) at which channel `channel` of
// `decoded` best matches `source` over the first `frames` frames.
int BestLag(const std::vector<int16_t>& source, int sourceChannels, const std::vector<int16_t>& decoded,
            int decodedChannels, int channel, int frames, int maxLag);

// A file made by the ffmpeg program; false when ffmpeg is missing or fails.
bool RunFfmpeg(const std::vector<std::string>& args);

}  // namespace quaverly::test
