/*
 * Reads Ogg files back through libvorbisfile and drives the module's encoder entry points to
 * produce such files. Encoding runs open, repeated writes, then close, and the bytes that each
 * call reports go to disk before the next call reuses the output buffer. The two readers open a
 * file on their own and share no state with the encoder, so the module's output is judged by a
 * separate decoder.
 */
#include "OggTestFiles.h"

#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include "pipeline/OggCodec.h"

// libvorbisenc 1.3.7 keeps 2,848 bytes of every six-channel setup after
// vorbis_info_clear (a plain setup and clear shows it too); the sanitizer
// build is told to expect it.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace quaverly::test {

OggFacts ReadOggFacts(const std::string& path) {
  OggFacts facts;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return facts;
  // Channels, rate and bit rates come from link 0 alone, while the frame count below (-1) sums all
  // links of a chained file.
  const vorbis_info* info = ov_info(&file, 0);
  facts.ok = true;
  facts.channels = info->channels;
  facts.rate = info->rate;
  facts.lower = info->bitrate_lower;
  facts.nominal = info->bitrate_nominal;
  facts.upper = info->bitrate_upper;
  facts.frames = ov_pcm_total(&file, -1);
  facts.links = static_cast<int>(ov_streams(&file));
  ov_clear(&file);
  return facts;
}

std::vector<double> VorbisChannelLevels(const std::string& path) {
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return {};
  std::vector<double> levels(static_cast<std::size_t>(ov_info(&file, 0)->channels));
  float** pcm = nullptr;
  int link = 0;
  long frames = 0, total = 0;
  // Zero marks the end and a negative value an error; both end the loop. Samples are floats around
  // ±1.0, so a sample of 0.5 adds 16384 to its channel.
  while ((frames = ov_read_float(&file, &pcm, 4096, &link)) > 0) {
    for (std::size_t c = 0; c < levels.size(); ++c)
      for (long f = 0; f < frames; ++f) levels[c] += std::fabs(pcm[c][f]) * 32768.0;
    total += frames;
  }
  ov_clear(&file);
  // The lower limit of 1 keeps a file without frames from dividing by zero; its levels stay 0.
  for (double& level : levels) level /= static_cast<double>(std::max(total, 1L));
  return levels;
}

bool EncodeWithModule(const VorbisModule& vorbis, const VorbisEncoderConfig& config, const VorbisTagRecord& tags,
                      const std::vector<int16_t>& items, const std::string& path, uint32_t slice) {
  uint32_t chunk = 0, bufferSize = 0;
  HVB_STREAM stream = 0;
  // A refusal returns before the file is created.
  if (vorbis.encOpen(&config, &tags, &chunk, &bufferSize, &stream) != 0) return false;
  EXPECT_GE(chunk, 12000u);
  EXPECT_LE(slice, chunk);
  // Guard bytes after the announced size show any overrun.
  std::vector<uint8_t> output(bufferSize + 64, 0xA5);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  auto take = [&](uint32_t produced) {
    EXPECT_LE(produced, bufferSize);
    std::fwrite(output.data(), 1, produced, out);
  };
  // The last slice may be shorter: 200,000 items at 12,000 per call make 16 full calls and one of
  // 8,000.
  for (std::size_t at = 0; at < items.size(); at += slice) {
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(slice, items.size() - at));
    uint32_t produced = 0;
    EXPECT_EQ(vorbis.encWrite(stream, n, items.data() + at, output.data(), &produced), 0u);
    take(produced);
  }
  uint32_t produced = 0;
  // Closing hands out the stream's remaining bytes, so they must be written before the file is
  // closed.
  EXPECT_EQ(vorbis.encClose(stream, output.data(), &produced), 0u);
  take(produced);
  std::fclose(out);
  for (std::size_t i = bufferSize; i < output.size(); ++i) EXPECT_EQ(output[i], 0xA5) << "overrun at " << i;
  return true;
}

VorbisEncoderConfig MakeOggConfig(uint32_t channels, uint32_t rate, uint32_t minBitrate, uint32_t nominalBitrate,
                                  uint32_t maxBitrate) {
  VorbisEncoderConfig config{};
  config.dwChannels = channels;
  config.dwSampleRate = rate;
  config.dwMinBitrate = minBitrate;
  config.dwNomBitrate = nominalBitrate;
  config.dwMaxBitrate = maxBitrate;
  return config;
}

std::vector<int16_t> MakeNoise(int channels, int64_t frames) {
  // The fixed seed repeats the same noise on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<int16_t> items(static_cast<std::size_t>(channels * frames));
  for (auto& item : items) item = static_cast<int16_t>(sample(random));
  return items;
}

}  // namespace quaverly::test
