// Any source the pipeline decodes into a FLAC or Opus target. The decoded
// blocks go to the encoder and, when ReplayGain is on, to the loudness
// meter, so the loudness costs no second pass over the file.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "encoders/FlacFileEncoder.h"
#include "encoders/OpusFileEncoder.h"
#include "pipeline/FileConverter.h"
#include "pipeline/OggCodec.h"
#include "pipeline/SndFile.h"
#include "pipeline/TagTransfer.h"
#include "pipeline/WmaReader.h"
#include "tags/OggDecoder.h"

namespace quaverly {
namespace {

// Frames asked for per read of a WAV or FFmpeg source; the buffer is this times the channel count,
// so a stereo block is 16,384 items. Ogg sources use the buffer size their decoder announces
// instead.
constexpr int64_t kBlockFrames = 8192;

// One file's encoder and meter, fed the same blocks.
class PcmTarget {
 public:
  PcmTarget(CFileConverter& converter, IPcmEncoder& encoder) : converter_(converter), encoder_(encoder) {}

  // Must run before Write, which needs the stored channel count to turn items into frames. The
  // meter is created only with ReplayGain on, and Write tests for the meter rather than for the
  // setting.
  Result Open(const std::string& path, const PcmFormat& format) {
    format_ = format;
    if (converter_.settings.replayGain) {
      converter_.loudness.emplace(format.sampleRate, format.channels);
      if (!converter_.loudness->ok()) return Result::Error("Out of memory");
    }
    return encoder_.Open(path, format);
  }
  // Takes interleaved items, while the meter and the encoder count frames: 16,384 stereo items are
  // passed on as 8,192 frames. The stop request is tested here, so the read loops of EncodeSource
  // need no test of their own.
  Result Write(const int16_t* items, std::size_t itemCount) {
    if (converter_.StopRequested()) return CFileConverter::Stopped();
    const std::size_t frames = itemCount / static_cast<std::size_t>(format_.channels);
    // An empty block is no error but does not count as sound either, so a source that yields
    // nothing else still fails in Finish.
    if (frames == 0) return Result::Ok();
    framesWritten_ += static_cast<int64_t>(frames);
    if (converter_.loudness) converter_.loudness->Add(items, frames);
    return encoder_.Write(items, frames);
  }
  // A source that gave no sample fails rather than leaving an empty file.
  Result Finish() {
    if (framesWritten_ == 0) return Result::Error(kNoAudioInSource);
    return encoder_.Finish();
  }

 private:
  CFileConverter& converter_;
  IPcmEncoder& encoder_;
  PcmFormat format_;
  int64_t framesWritten_ = 0;
};

// Takes the blocks and keeps nothing: the loudness meter is all that is wanted.
class DiscardingEncoder final : public IPcmEncoder {
 public:
  Result Open(const std::string&, const PcmFormat&) override { return Result::Ok(); }
  Result Write(const int16_t*, std::size_t) override { return Result::Ok(); }
  Result Finish() override { return Result::Ok(); }
};

}  // namespace

// Decodes the whole source through EncodeSource and leaves the result in `loudness`, which is
// filled only when ReplayGain is on. A failed pass clears the meter, so a partly fed one cannot
// pass for the whole file's loudness.
Result CFileConverter::MeasureSourceLoudness(const std::string& source) {
  DiscardingEncoder discard;
  // The file's progress already stands at 100; a second pass would restart it.
  IConversionDialog* shown = std::exchange(dialog, nullptr);
  Result measured = EncodeSource(source, std::string(), discard);
  // Put back before the result is examined, so a failed pass restores the dialog too.
  dialog = shown;
  if (!measured) loudness.reset();
  return measured;
}

Result CFileConverter::ToFlac(const std::string& source, const std::string& target) {
  FlacFileEncoder encoder({.level = settings.flacLevel, .verify = settings.flacVerify != 0});
  return EncodeSource(source, target, encoder);
}

Result CFileConverter::ToOpus(const std::string& source, const std::string& target) {
  // Keeps the cast below within 0 to 2: a setting of 2 stays 2, while 3 or -1 becomes 0.
  const int mode = settings.opusMode >= 0 && settings.opusMode <= 2 ? settings.opusMode : 0;
  OpusFileEncoder encoder({.bitrateKbps = settings.opusBitrate, .mode = static_cast<OpusRateMode>(mode)});
  return EncodeSource(source, target, encoder);
}

// Picks a reader by the kind of input and feeds its 16-bit blocks to one PcmTarget. In each branch
// the source is opened before the target, because the encoder needs its rate and channel count.
// Returning early skips the encoder's Finish; on success `loudness` holds the meter for the
// caller.
Result CFileConverter::EncodeSource(const std::string& source, const std::string& target, IPcmEncoder& encoder) {
  // With ReplayGain off, Open creates no meter, and Write would go on feeding one left from an
  // earlier run.
  loudness.reset();
  PcmTarget out(*this, encoder);
  std::vector<int16_t> block;
  const InputKind kind = ClassifyInput(source);

  if (kind == kInputWav) {
    SndFileReader wav(source);
    if (!wav.ok()) return Result::Error(wav.failure());
    if (!wav.SeekStart()) return Result::Error("Error opening input file: cannot seek to its start");
    const PcmFormat format{.sampleRate = wav.sampleRate(), .channels = wav.channels(), .totalFrames = wav.frames()};
    if (Result opened = out.Open(target, format); !opened) return opened;
    try {
      block.resize(static_cast<std::size_t>(kBlockFrames * wav.channels()));
    } catch (const std::bad_alloc&) {
      return Result::Error("Out of memory");
    }
    // Items, not frames, to match what ReadItems returns: 441,000 of 882,000 items read gives 50
    // percent. A header announcing no frames leaves this at 0, and the test in the loop then
    // avoids a division by zero.
    const int64_t totalItems = wav.frames() * wav.channels();
    int64_t itemsRead = 0;
    while (const int64_t n = wav.ReadItems(block.data(), static_cast<int64_t>(block.size()))) {
      if (Result written = out.Write(block.data(), static_cast<std::size_t>(n)); !written) return written;
      itemsRead += n;
      if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
    }
    if (!wav.Close()) return Result::Error("Error closing input file");
  } else if (kind == kInputOgg) {
    if (Result loaded = LoadVorbisModule(*this); !loaded) return loaded;
    OggDecoder decoder(*vorbis);
    if (!decoder.Open(source)) return Result::Error("Failed to open the decoding stream");
    const PcmFormat format{.sampleRate = static_cast<int>(decoder.sampleRate()),
                           .channels = static_cast<int>(decoder.channels())};
    if (Result opened = out.Open(target, format); !opened) return opened;
    std::vector<uint8_t> bytesBlock;
    try {
      bytesBlock.resize(decoder.bufferSize());
    } catch (const std::bad_alloc&) {
      return Result::Error("Out of memory");
    }
    uint32_t bytes = 0;
    while (decoder.Read(bytesBlock.data(), &bytes)) {
      const auto* items = reinterpret_cast<const int16_t*>(bytesBlock.data());
      // The decoder counts bytes and a sample takes two, so 4,096 bytes are 2,048 items.
      if (Result written = out.Write(items, bytes / 2); !written) return written;
      if (const int percent = decoder.Percent(); percent >= 0) ReportFileProgress(percent);
    }
    if (!decoder.Close()) return Result::Error("Failed to close the encoder stream!");
  } else {
    // WMA, MP3 and whatever else FFmpeg reads: the reader gives stereo at
    // the source's rate.
    const int64_t duration = ReadWmaDuration(source, Log());
    WmaReaderSession reader(wmaReader, source, target);
    // Tested before Open, so a protected source gets its own message instead of the general
    // opening error.
    if (IsProtectedSource(source)) return Result::Error("The source is protected content");
    if (!reader->Open()) return Result::Error("Error opening input file");
    const PcmFormat format{.sampleRate = static_cast<int>(reader->outputRate), .channels = 2};
    if (Result opened = out.Open(target, format); !opened) return opened;
    try {
      block.resize(static_cast<std::size_t>(kBlockFrames * 2));
    } catch (const std::bad_alloc&) {
      return Result::Error("Out of memory");
    }
    DurationProgress progress(duration);
    int64_t sampleDuration = -1;
    while (const int got = reader->Fetch(block.data(), static_cast<int>(block.size()), sampleDuration)) {
      if (Result written = out.Write(block.data(), static_cast<std::size_t>(got)); !written) return written;
      if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
    }
  }
  // Reached only when the source was read to its end, so the encoder never completes a target
  // after a read loop returned an error or a stop.
  if (Result finished = out.Finish(); !finished) return finished;
  ReportFileProgress(100);
  return Result::Ok();
}

}  // namespace quaverly
