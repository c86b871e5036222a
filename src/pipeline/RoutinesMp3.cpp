#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Downmix.h"
#include "pipeline/Mp3Encoding.h"
#include "pipeline/SndFile.h"

namespace quaverly {

int CFileConverter::WavToMp3(const std::string& source, const std::string& target) {
  if (!LoadLameModule(*this)) return 0;

  Mp3TargetFile out(target);
  if (!out.get()) {
    std::fprintf(stderr, "Error creating output file %s\n", target.c_str());
    return 0;
  }
  SndFileReader in(source);
  if (!in.ok() || in.channels() < 1 || !in.SeekStart()) return 0;

  const int channels = in.channels();
  lameConfig.dwSampleRate = static_cast<uint32_t>(in.sampleRate());
  SetMp3InputChannels(channels == 1 ? 1 : 2);

  Mp3StreamWriter encoder(*this, out.get());
  std::vector<int16_t> items, stereo;
  std::optional<StereoDownmix> downmix;
  int64_t chunkFrames = 0;
  try {
    if (const BE_ERR e = encoder.Open(); e != BE_ERR_SUCCESSFUL) {
      std::fprintf(stderr, "Error opening encoding stream (%lu)\n", static_cast<unsigned long>(e));
      return 0;
    }
    // The encoder takes at most two channels: wider sources are read in
    // whole frames and folded to stereo first.
    chunkFrames = encoder.chunkItems() / (channels == 1 ? 1 : 2);
    items.resize(static_cast<std::size_t>(chunkFrames * channels));
    if (channels > 2) {
      downmix.emplace(channels);
      stereo.resize(static_cast<std::size_t>(chunkFrames * 2));
    }
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory\n", stdout);
    std::fflush(stdout);
    return 0;
  }

  const int64_t totalItems = in.frames() * channels;
  int64_t itemsRead = 0;
  while (const int64_t n = in.ReadItems(items.data(), static_cast<int64_t>(items.size()))) {
    if (StopRequested()) return 0;
    const int16_t* block = items.data();
    int64_t count = n;
    if (downmix) {
      downmix->Apply(items.data(), n / channels, stereo.data());
      block = stereo.data();
      count = n / channels * 2;
    }
    if (!encoder.Encode(block, static_cast<std::size_t>(count))) {
      if (encoder.writeFailed()) std::fputs("Output file write error\n", stderr);
      return 0;
    }
    itemsRead += n;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
  }

  if (bool writeFailed = false; !FinishMp3Target(encoder, out, writeFailed)) {
    if (writeFailed) std::fputs("Output file write error\n", stderr);
    return 0;
  }
  WriteMp3InfoHeader(*this, target);
  ReportFileProgress(100);
  return in.Close() ? 1 : 0;
}

}  // namespace quaverly
