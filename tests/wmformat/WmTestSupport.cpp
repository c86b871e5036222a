#include "WmTestSupport.h"

#include <cmath>
#include <limits>

#include "support/Process.h"
#include "wmformat/SyncReader.h"
#include "wmformat/WmaEncoder.h"

namespace quaverly::test {

Decoded DecodeAll(const std::string& path) {
  Decoded out;
  auto reader = wm::WMCreateSyncReader();
  wm::WaveFormatEx format{};
  if (wm::Failed(reader->Open(path)) || wm::Failed(reader->GetOutputFormat(format))) return out;
  out.rate = format.samplesPerSec;
  wm::WmSample sample;
  wm::HRESULT hr;
  while ((hr = reader->GetNextSample(sample)) == wm::S_OK) {
    const auto* p = reinterpret_cast<const int16_t*>(sample.data.data());
    out.items.insert(out.items.end(), p, p + sample.data.size() / 2);
  }
  out.ok = hr == wm::NS_E_NO_MORE_SAMPLES;
  return out;
}

std::vector<int16_t> MakeSweep(int rate, int channels, int64_t frames) {
  std::vector<int16_t> items(static_cast<std::size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f % rate) / rate;
    const double v = 0.5 * std::sin(2 * M_PI * (100.0 * t + 0.5 * 4900.0 * t * t));
    for (int c = 0; c < channels; ++c) items[static_cast<std::size_t>(f * channels + c)] = static_cast<int16_t>(v * 32767);
  }
  return items;
}

bool EncodeWma(const std::string& path, const std::vector<int16_t>& items, int rate, int channels,
               uint32_t bitsPerSecond) {
  wm::WmaFileEncoder encoder;
  wm::WmaEncoderFormat f;
  f.inputRate = f.outputRate = static_cast<uint32_t>(rate);
  f.inputChannels = f.outputChannels = static_cast<uint32_t>(channels);
  f.bitsPerSecond = bitsPerSecond;
  return encoder.Open(path, f) == wm::S_OK && encoder.Write(items.data(), items.size()) == wm::S_OK &&
         encoder.Finish() == wm::S_OK;
}

int BestLag(const std::vector<int16_t>& source, int sourceChannels, const std::vector<int16_t>& decoded,
            int decodedChannels, int channel, int frames, int maxLag) {
  int best = 0;
  double bestScore = -std::numeric_limits<double>::infinity();
  const auto at = [](const std::vector<int16_t>& v, int channels, int ch, long frame) -> double {
    const long i = frame * channels + ch;
    return frame >= 0 && i < static_cast<long>(v.size()) ? v[static_cast<std::size_t>(i)] : 0.0;
  };
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double score = 0;
    for (int f = 0; f < frames; ++f)
      score += at(source, sourceChannels, channel % sourceChannels, f) * at(decoded, decodedChannels, channel, f + lag);
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

bool RunFfmpeg(const std::vector<std::string>& args) {
  if (!HaveProgram("ffmpeg")) return false;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv).exitCode == 0;
}

}  // namespace quaverly::test
