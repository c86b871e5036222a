// The routines that read or write Ogg Vorbis files.
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Downmix.h"
#include "pipeline/Mp3Encoding.h"
#include "pipeline/OggCodec.h"
#include "pipeline/SndFile.h"
#include "pipeline/TagTransfer.h"
#include "tags/VorbisModule.h"
#include "pipeline/WmaReader.h"
#include "pipeline/WmaWriter.h"

namespace quaverly {
namespace {

// Items per block, used both as the size of OggTarget's buffer and as the most a route reads into
// it, so the two must stay equal. WAV reads are cut to whole frames: seven channels give 11,998
// items.
constexpr int64_t kWavBlockItems = 12000;
constexpr const char* kDecoderNotOpened = "Failed to open the decoding stream";
constexpr const char* kDecoderNotClosed = "Failed to close the encoder stream!";

// The decode buffer the decoder asks for; false when out of memory.
bool AllocateDecodeBuffer(std::vector<uint8_t>& buffer, uint32_t size) {
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Folds decoded blocks of three or more channels to stereo for encoders
// that take at most two; narrower blocks pass through.
class StereoFolder {
 public:
  // False when out of memory.
  bool Prepare(int channels, uint32_t blockBytes) {
    // Must run before Fold and outputChannels. Leaving downmix_ empty for one or two channels is
    // what makes Fold pass those blocks through.
    channels_ = channels;
    if (channels <= 2) return true;
    try {
      downmix_.emplace(channels);
      // Room for the largest block: 12,288 bytes of six channels are 6,144 items or 1,024 frames,
      // which fold to 2,048 stereo items. A block passed to Fold must not be larger than the size
      // given here.
      stereo_.resize(blockBytes / 2 / static_cast<std::size_t>(channels) * 2);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // The channel count to announce to an encoder; it matches what Fold delivers, so mono stays 1
  // and six channels become 2.
  int outputChannels() const { return channels_ > 2 ? 2 : channels_; }
  // The block's items, folded when needed; `count` in and out.
  const int16_t* Fold(const uint8_t* block, std::size_t& count) {
    // The result points either into the caller's block or into stereo_, which the next call
    // overwrites, so it has to be used up before the next block is decoded or folded.
    const auto* items = reinterpret_cast<const int16_t*>(block);
    if (!downmix_) return items;
    const std::size_t frames = count / static_cast<std::size_t>(channels_);
    downmix_->Apply(items, static_cast<int64_t>(frames), stereo_.data());
    count = frames * 2;
    return stereo_.data();
  }

 private:
  int channels_ = 0;
  std::optional<StereoDownmix> downmix_;
  std::vector<int16_t> stereo_;
};

// An Ogg target ("wb+", as the MP3 routines create theirs) encoded from
// input blocks of 12,000 items.
class OggTarget {
 public:
  OggTarget(const VorbisModule& vorbis, const std::string& path) : file_(path), encoder_(vorbis, file_.get()) {}

  // Creates the stream; the route gives the texts of an encoder refusal and
  // of a lack of memory.
  Result Open(CFileConverter& converter, const VorbisTagRecord& tags, const char* refusedText,
              const char* outOfMemoryText) {
    // The order matters: the encoder must be open before AllocateOutput, because the buffer size
    // is announced on opening. The converter's oggConfig must already hold the source's rate and
    // channels.
    if (!file_.get()) return Result::Error(CreateOutputFailure());
    if (!encoder_.Open(converter.oggConfig, tags)) return Result::Error(refusedText);
    try {
      items_.resize(kWavBlockItems);
    } catch (const std::bad_alloc&) {
      return Result::Error(outOfMemoryText);
    }
    if (!encoder_.AllocateOutput()) return Result::Error(outOfMemoryText);
    return Result::Ok();
  }
  // Routes read straight into this buffer and then pass Encode the number of items they got. It
  // has room for kWavBlockItems once Open has succeeded, and none before.
  int16_t* input() { return items_.data(); }
  Result Encode(std::size_t count) {
    if (encoder_.Encode(items_.data(), count)) return Result::Ok();
    return Result::Error(encoder_.writeFailed() ? kOutputWriteError : "Ogg Vorbis encoding failed");
  }
  Result Finish() {
    // The encoder's last pages go through the file handle, so the file is closed after them. A
    // failed close counts as a write error, since buffered data may reach the disk only then.
    if (!encoder_.Finish())
      return Result::Error(encoder_.writeFailed() ? kOutputWriteError : "Ogg Vorbis encoding failed");
    return file_.Close() ? Result::Ok() : Result::Error(kOutputWriteError);
  }

 private:
  // Declared before encoder_, which is built with this file's handle. Members are destroyed in
  // reverse order, so an encoder abandoned by an early return closes its stream while the file
  // object still exists.
  Mp3TargetFile file_;
  OggEncoder encoder_;
  std::vector<int16_t> items_;
};

}  // namespace

// The source is opened and the module loaded before the OggTarget is built, so a failure in either
// leaves the target path untouched.
Result CFileConverter::WavToOgg(const std::string& source, const std::string& target) {
  SndFileReader wav(source);
  if (!wav.ok()) return Result::Error(wav.failure());
  if (!wav.SeekStart()) return Result::Error("Error opening input file: cannot seek to its start");
  if (Result loaded = LoadVorbisModule(*this); !loaded) return loaded;

  // No texts are given, so this route passes on no tags from the WAV file.
  const VorbisTagRecord tags = MakeOggTagRecord();
  // The encoder gets the source's channel count as it is, with no folding to stereo. A layout the
  // module refuses ends in the "Invalid Input Stream" error of Open.
  oggConfig.dwChannels = static_cast<uint32_t>(wav.channels());
  oggConfig.dwSampleRate = static_cast<uint32_t>(wav.sampleRate());

  OggTarget ogg(*vorbis, target);
  if (Result opened = ogg.Open(*this, tags, "Invalid Input Stream", "Out of memory"); !opened) return opened;

  const int64_t totalItems = wav.frames() * wav.channels();
  int64_t itemsRead = 0;
  while (const int64_t n = wav.ReadItems(ogg.input(), kWavBlockItems)) {
    if (StopRequested()) return Stopped();
    if (Result encoded = ogg.Encode(static_cast<std::size_t>(n)); !encoded) return encoded;
    itemsRead += n;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
  }
  if (Result finished = ogg.Finish(); !finished) return finished;
  ReportFileProgress(100);
  if (!wav.Close()) return Result::Error("Error closing input file");
  return Result::Ok();
}

// The decoder is opened first because its rate and channel count go into the WAV header and its
// buffer size sets the block. Channels are written as decoded, without a downmix.
Result CFileConverter::OggToWav(const std::string& source, const std::string& target) {
  if (Result loaded = LoadVorbisModule(*this); !loaded) return loaded;
  OggDecoder decoder(*vorbis);
  if (!decoder.Open(source)) return Result::Error(kDecoderNotOpened);
  SndFileWriter wav(target, static_cast<int>(decoder.sampleRate()), static_cast<int>(decoder.channels()));
  if (!wav.ok()) return Result::Error(wav.failure());
  std::vector<uint8_t> block;
  if (!AllocateDecodeBuffer(block, decoder.bufferSize())) return Result::Error("Out of memory");

  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes)) {
    if (StopRequested()) return Stopped();
    if (!wav.WriteItems(reinterpret_cast<const int16_t*>(block.data()), bytes / 2))
      return Result::Error(kOutputWriteError);
    // A negative percentage is not reported, so the display keeps its last value.
    if (const int percent = decoder.Percent(); percent >= 0) ReportFileProgress(percent);
  }
  ReportFileProgress(100);
  if (!decoder.Close()) return Result::Error(kDecoderNotClosed);
  // Closed by hand because the destructor would drop the result; Close also reports a write
  // failure that shows up only when the data is flushed.
  if (!wav.Close()) return Result::Error(kOutputWriteError);
  return Result::Ok();
}

// Source details are read up front because the Ogg stream takes its tags when it is opened, before
// the first block is encoded.
Result CFileConverter::WmaToOgg(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source, Log());
  MediaFileInfo sourceInfo;
  ReadMediaFileInfo(source, sourceInfo);
  if (Result loaded = LoadVorbisModule(*this); !loaded) return loaded;
  WmaReaderSession reader(wmaReader, source, target);
  if (IsProtectedSource(source)) return Result::Error("The source is protected content");
  if (!reader->Open()) return Result::Error("Error opening input file.");
  const VorbisTagRecord tags = OggTagsFrom(sourceInfo);
  // Read after the reader has opened and before the target does, since Open passes oggConfig to
  // the module.
  oggConfig.dwSampleRate = reader->outputRate;
  oggConfig.dwChannels = 2;  // the reader always delivers stereo

  OggTarget ogg(*vorbis, target);
  if (Result opened = ogg.Open(*this, tags, "Invalid Input Stream.", "Out of memory."); !opened) return opened;

  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  // Total over the whole file, kept only for the test after the loop that tells a silent failure
  // from a source with sound.
  int64_t items = 0;
  while (const int got = reader->Fetch(ogg.input(), static_cast<int>(kWavBlockItems), sampleDuration)) {
    if (StopRequested()) return Stopped();
    items += got;
    if (Result encoded = ogg.Encode(static_cast<std::size_t>(got)); !encoded) return encoded;
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
  }
  // Sources the engine would otherwise take fail without sound, as they do there.
  if (items == 0 && ClassifyInput(source) == kInputOther) return Result::Error(kNoAudioInSource);
  ReportFileProgress(100);
  return ogg.Finish();
}

// Needs two modules, one to decode and one to write, and loads both before it opens a file. Blocks
// run from the decoder through the folder to the writer, whose formats are set before the first
// write.
Result CFileConverter::OggToWma(const std::string& source, const std::string& target) {
  if (Result loaded = LoadVorbisModule(*this); !loaded) return loaded;
  if (Result loaded = LoadWmaWriterModule(*this); !loaded) return loaded;

  OggDecoder decoder(*vorbis);
  if (!decoder.Open(source)) return Result::Error(kDecoderNotOpened);
  StereoFolder folder;
  if (!folder.Prepare(static_cast<int>(decoder.channels()), decoder.bufferSize()))
    return Result::Error("Out of memory");

  WmaWriter writer;
  if (wm::Failed(writer.Create(*this, target))) return Result::Error("Failed to Create Audio Writer");
  // The writer is told the folded channel count, because that is what Fold hands over: a
  // six-channel source is announced as 2.
  if (wm::Failed(writer.SetInputFormat(static_cast<uint32_t>(folder.outputChannels()), decoder.sampleRate())))
    return Result::Error("Failed to Set Input Format.");
  // Always requested as 44,100 Hz stereo; the writer converts the input.
  if (wm::Failed(writer.SetOutputFormat(wmaBitrate * 1000, 44100, 2)))
    return Result::Error("Failed to Set Output Format, Please try lower or higher bitrate!");
  std::vector<uint8_t> block;
  if (!AllocateDecodeBuffer(block, decoder.bufferSize())) return Result::Error("Out of memory");

  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes)) {
    if (StopRequested()) return Stopped();
    // Fold changes this count along with the pointer: 6,144 items of six channels become 2,048.
    // The writer must get both values from after the call.
    std::size_t count = bytes / 2;
    const int16_t* items = folder.Fold(block.data(), count);
    if (wm::Failed(writer.Write(items, count))) return Result::Error(kOutputWriteError);
    if (const double percent = decoder.ExactPercent(); percent >= 0) {
      char line[48];
      // The carriage return makes the next line overwrite this one, and the spaces before it cover
      // what is left of a longer one. At 100 percent the text has 23 characters, well within the
      // 48.
      std::snprintf(line, sizeof line, "Decoding: %0.2f%%     \r", percent);
      Log().Write(LogStream::kStandardOutput, line);
      // The cast cuts off the fraction, so 42.87 is shown in the log but reported as 42.
      ReportFileProgress(static_cast<int>(percent));
    }
  }
  ReportFileProgress(100);
  if (!decoder.Close()) return Result::Error(kDecoderNotClosed);
  if (wm::Failed(writer.Finish())) return Result::Error("Failed to complete the WMA file");
  writer.Release();
  return Result::Ok();
}

Result CFileConverter::OggToMp3(const std::string& source, const std::string& target) {
  if (Result loaded = LoadVorbisModule(*this); !loaded) return loaded;
  if (Result loaded = LoadLameModule(*this); !loaded) return loaded;
  Mp3TargetFile out(target);
  if (!out.get()) return Result::Error(CreateOutputFailure());
  OggDecoder decoder(*vorbis);
  if (!decoder.Open(source)) return Result::Error(kDecoderNotOpened);

  const int channels = static_cast<int>(decoder.channels());
  lameConfig.dwSampleRate = decoder.sampleRate();
  // Matches StereoFolder::outputChannels: mono stays mono, and wider sources are announced as the
  // two channels they are folded to.
  SetMp3InputChannels(channels == 1 ? 1 : 2);

  Mp3StreamWriter encoder(*this, out.get());
  std::vector<uint8_t> block;
  StereoFolder folder;
  // Covers the opening of the encoder as well as the buffers. Prepare reports a lack of memory by
  // returning false, which is turned into the same exception so that one handler gives the
  // message.
  try {
    if (const BE_ERR e = encoder.Open(); e != BE_ERR_SUCCESSFUL)
      return Result::Error("Error opening encoding stream (" + std::to_string(e) + ")");
    block.resize(decoder.bufferSize());
    if (!folder.Prepare(channels, decoder.bufferSize())) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    return Result::Error("Out of memory");
  }

  // Blocks of any size are fed to the encoder in slices of its chunk.
  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes)) {
    if (StopRequested()) return Stopped();
    std::size_t count = bytes / 2;
    const int16_t* items = folder.Fold(block.data(), count);
    if (!encoder.Encode(items, count))
      return Result::Error(encoder.writeFailed() ? kOutputWriteError : "MP3 encoding failed");
    if (const int percent = decoder.Percent(); percent >= 0) ReportFileProgress(percent);
  }
  ReportFileProgress(100);
  // The stream and file are finished before the info header is written, as that step opens the
  // target by its path and not through `out`.
  if (bool writeFailed = false; !FinishMp3Target(encoder, out, writeFailed))
    return Result::Error(writeFailed ? kOutputWriteError : "MP3 encoding failed");
  if (!decoder.Close()) return Result::Error(kDecoderNotClosed);
  WriteMp3InfoHeader(*this, target);
  return Result::Ok();
}

}  // namespace quaverly
