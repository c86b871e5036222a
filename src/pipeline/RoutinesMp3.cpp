/*
 * Converts a WAV source to MP3 block by block through the LAME module. The source's rate and
 * channel count go into the converter's shared lameConfig before the encoder opens, and the chunk
 * size the encoder then gives sets the size of the read buffers. Mono and stereo blocks reach the
 * encoder as read, wider ones by way of a stereo downmix. The stream and its file are finished
 * before the info header is written, which works on the target by path.
 */
#include <new>
#include <optional>
#include <vector>

#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Downmix.h"
#include "pipeline/Mp3Encoding.h"
#include "pipeline/SndFile.h"

namespace quaverly {

Result CFileConverter::WavToMp3(const std::string& source, const std::string& target) {
  if (Result loaded = LoadLameModule(*this); !loaded) return loaded;

  Mp3TargetFile out(target);
  if (!out.get()) return Result::Error(CreateOutputFailure());
  SndFileReader in(source);
  if (!in.ok()) return Result::Error(in.failure());
  if (!in.SeekStart()) return Result::Error("Error opening input file: cannot seek to its start");

  const int channels = in.channels();
  lameConfig.dwSampleRate = static_cast<uint32_t>(in.sampleRate());
  SetMp3InputChannels(channels == 1 ? 1 : 2);

  Mp3StreamWriter encoder(*this, out.get());
  std::vector<int16_t> items, stereo;
  std::optional<StereoDownmix> downmix;
  int64_t chunkFrames = 0;
  try {
    if (const BE_ERR e = encoder.Open(); e != BE_ERR_SUCCESSFUL)
      return Result::Error("Error opening encoding stream (" + std::to_string(e) + ")");
    // The encoder takes at most two channels: wider sources are read in
    // whole frames and folded to stereo first.
    chunkFrames = encoder.chunkItems() / (channels == 1 ? 1 : 2);
    // With a chunk of 2,304 items and a six-channel source, chunkFrames is 1,152: 6,912 items are
    // read at a time and fold to 2,304, one full chunk.
    items.resize(static_cast<std::size_t>(chunkFrames * channels));
    if (channels > 2) {
      downmix.emplace(channels);
      stereo.resize(static_cast<std::size_t>(chunkFrames * 2));
    }
  } catch (const std::bad_alloc&) {
    return Result::Error("Out of memory");
  }

  const int64_t totalItems = in.frames() * channels;
  int64_t itemsRead = 0;
  while (const int64_t n = in.ReadItems(items.data(), static_cast<int64_t>(items.size()))) {
    if (StopRequested()) return Stopped();
    const int16_t* block = items.data();
    int64_t count = n;
    if (downmix) {
      downmix->Apply(items.data(), n / channels, stereo.data());
      block = stereo.data();
      count = n / channels * 2;
    }
    if (!encoder.Encode(block, static_cast<std::size_t>(count)))
      return Result::Error(encoder.writeFailed() ? kOutputWriteError : "MP3 encoding failed");
    // Counts source items, not folded ones, because totalItems is measured in the source's
    // channels.
    itemsRead += n;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
  }

  if (bool writeFailed = false; !FinishMp3Target(encoder, out, writeFailed))
    return Result::Error(writeFailed ? kOutputWriteError : "MP3 encoding failed");
  WriteMp3InfoHeader(*this, target);
  ReportFileProgress(100);
  if (!in.Close()) return Result::Error("Error closing input file");
  return Result::Ok();
}

}  // namespace quaverly
