#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tags/VorbisModule.h"

namespace quaverly::test {

// What libvorbisfile itself reads from an Ogg file.
struct OggFacts {
  bool ok = false;
  int channels = 0;
  long rate = 0;
  long lower = 0, nominal = 0, upper = 0;  // header bit rates
  int64_t frames = 0;                     // exact PCM length
  int links = 0;
};
OggFacts ReadOggFacts(const std::string& path);

// Mean absolute level of each channel of decoded PCM, in the stream's own
// channel order.
std::vector<double> VorbisChannelLevels(const std::string& path);

// Encodes interleaved items through the module's raw entry points into an
// Ogg file, `slice` items per call; checks the buffer contract on the way.
// False when the module refuses the configuration.
bool EncodeWithModule(const VorbisModule& vorbis, const VorbisEncoderConfig& config, const VorbisTagRecord& tags,
                      const std::vector<int16_t>& items, const std::string& path, uint32_t slice = 12000);

VorbisEncoderConfig MakeOggConfig(uint32_t channels, uint32_t rate, uint32_t minBitrate, uint32_t nominalBitrate,
                                  uint32_t maxBitrate);

// White noise at full scale: the hardest input for the encoder's size bound.
std::vector<int16_t> MakeNoise(int channels, int64_t frames);

}  // namespace quaverly::test
