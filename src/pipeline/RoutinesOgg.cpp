// The routines that read or write Ogg Vorbis files.
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Downmix.h"
#include "pipeline/Mp3Encoding.h"
#include "pipeline/OggCodec.h"
#include "pipeline/SndFile.h"
#include "pipeline/TagTransfer.h"
#include "pipeline/VorbisModule.h"
#include "pipeline/WmaReader.h"
#include "pipeline/WmaWriter.h"

namespace quaverly {
namespace {

constexpr int64_t kWavBlockItems = 12000;
// A larger decoded block ends the Ogg to MP3 loop as if the stream had ended.
constexpr uint32_t kMaxMp3InputBlock = 40960;

// The decode buffer the decoder asks for; false when out of memory.
bool AllocateDecodeBuffer(std::vector<uint8_t>& buffer, uint32_t size) {
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory", stderr);
    return false;
  }
  return true;
}

bool OpenDecoder(OggDecoder& decoder, const std::string& source) {
  if (decoder.Open(source)) return true;
  std::fputs("Failed to open the decoding stream\n", stderr);
  return false;
}

// Folds decoded blocks of three or more channels to stereo for encoders
// that take at most two; narrower blocks pass through.
class StereoFolder {
 public:
  // False when out of memory.
  bool Prepare(int channels, uint32_t blockBytes) {
    channels_ = channels;
    if (channels <= 2) return true;
    try {
      downmix_.emplace(channels);
      stereo_.resize(blockBytes / 2 / static_cast<std::size_t>(channels) * 2);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  int outputChannels() const { return channels_ > 2 ? 2 : channels_; }
  // The block's items, folded when needed; `count` in and out.
  const int16_t* Fold(const uint8_t* block, std::size_t& count) {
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

  // Creates the stream; an encoder refusal or a lack of memory sets the
  // route's error text, an uncreatable file fails without one.
  bool Open(CFileConverter& converter, const VorbisTagRecord& tags, const char* refusedText,
            const char* outOfMemoryText) {
    if (!file_.get()) return false;
    if (!encoder_.Open(converter.oggConfig, tags)) {
      converter.errorText = refusedText;
      return false;
    }
    try {
      items_.resize(kWavBlockItems);
    } catch (const std::bad_alloc&) {
      converter.errorText = outOfMemoryText;
      return false;
    }
    if (encoder_.AllocateOutput()) return true;
    converter.errorText = outOfMemoryText;
    return false;
  }
  int16_t* input() { return items_.data(); }
  bool Encode(std::size_t count) { return encoder_.Encode(items_.data(), count); }
  bool Finish() { return encoder_.Finish() && file_.Close(); }

 private:
  Mp3TargetFile file_;
  OggEncoder encoder_;
  std::vector<int16_t> items_;
};

bool CloseDecoder(OggDecoder& decoder) {
  if (decoder.Close()) return true;
  std::fputs("Failed to close the encoder stream!\n", stderr);
  return false;
}

}  // namespace

int CFileConverter::WavToOgg(const std::string& source, const std::string& target) {
  SndFileReader wav(source);
  if (!wav.ok() || !wav.SeekStart()) return 0;
  if (!LoadVorbisModule(*this)) return 0;

  const VorbisTagRecord tags = MakeOggTagRecord();
  oggConfig.dwChannels = static_cast<uint32_t>(wav.channels());
  oggConfig.dwSampleRate = static_cast<uint32_t>(wav.sampleRate());

  OggTarget ogg(*vorbis, target);
  if (!ogg.Open(*this, tags, "Invalid Input Stream", "Out of memory\n")) return 0;

  const int64_t totalItems = wav.frames() * wav.channels();
  int64_t itemsRead = 0;
  while (const int64_t n = wav.ReadItems(ogg.input(), kWavBlockItems)) {
    if (StopRequested()) return 0;
    if (!ogg.Encode(static_cast<std::size_t>(n))) return 0;
    itemsRead += n;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
  }
  if (!ogg.Finish()) return 0;
  ReportFileProgress(100);
  return wav.Close() ? 1 : 0;
}

int CFileConverter::OggToWav(const std::string& source, const std::string& target) {
  if (!LoadVorbisModule(*this)) return 0;
  OggDecoder decoder(*vorbis);
  if (!OpenDecoder(decoder, source)) return 0;
  SndFileWriter wav(target, static_cast<int>(decoder.sampleRate()), static_cast<int>(decoder.channels()));
  if (!wav.ok()) return 0;
  std::vector<uint8_t> block;
  if (!AllocateDecodeBuffer(block, decoder.bufferSize())) return 0;

  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes)) {
    if (StopRequested()) return 0;
    if (!wav.WriteItems(reinterpret_cast<const int16_t*>(block.data()), bytes / 2)) return 0;
    if (const int percent = decoder.Percent(); percent >= 0) ReportFileProgress(percent);
  }
  ReportFileProgress(100);
  if (!CloseDecoder(decoder)) return 0;
  return wav.Close() ? 1 : 0;
}

int CFileConverter::WmaToOgg(const std::string& source, const std::string& target) {
  const int64_t duration = ReadWmaDuration(source);
  MediaFileInfo sourceInfo;
  ReadMediaFileInfo(source, sourceInfo);
  if (!LoadVorbisModule(*this)) return 0;
  WmaReaderSession reader(source, target);
  if (IsProtectedSource(source)) return 0;
  if (!reader->Open()) {
    errorText = "Error opening input file.";
    return 0;
  }
  const VorbisTagRecord tags = OggTagsFrom(sourceInfo);
  oggConfig.dwSampleRate = reader->outputRate;
  oggConfig.dwChannels = 2;  // the reader always delivers stereo

  OggTarget ogg(*vorbis, target);
  if (!ogg.Open(*this, tags, "Invalid Input Stream.", "Out of memory.")) return 0;

  DurationProgress progress(duration);
  int64_t sampleDuration = -1;
  while (const int got = reader->Fetch(ogg.input(), static_cast<int>(kWavBlockItems), sampleDuration)) {
    if (StopRequested()) return 0;
    if (!ogg.Encode(static_cast<std::size_t>(got))) return 0;
    if (const int percent = progress.Add(sampleDuration); percent >= 0) ReportFileProgress(percent);
  }
  ReportFileProgress(100);
  return ogg.Finish() ? 1 : 0;
}

int CFileConverter::OggToWma(const std::string& source, const std::string& target) {
  if (!LoadVorbisModule(*this) || !LoadWmaWriterModule(*this)) return 0;
  // The writer starts the file from scratch; never remove the source itself.
  std::error_code ec;
  if (std::filesystem::equivalent(source, target, ec)) return 0;
  std::filesystem::remove(target, ec);

  OggDecoder decoder(*vorbis);
  if (!OpenDecoder(decoder, source)) return 0;
  StereoFolder folder;
  if (!folder.Prepare(static_cast<int>(decoder.channels()), decoder.bufferSize())) {
    std::fputs("Out of memory", stderr);
    return 0;
  }

  WmaWriter writer;
  if (wm::Failed(writer.Create(*this, target))) return 0;
  if (wm::Failed(writer.SetInputFormat(static_cast<uint32_t>(folder.outputChannels()), decoder.sampleRate()))) {
    errorText = "Failed to Set Input Format.";
    return 0;
  }
  // Always requested as 44,100 Hz stereo; the writer converts the input.
  if (wm::Failed(writer.SetOutputFormat(wmaBitrate * 1000, 44100, 2))) {
    errorText = "Failed to Set Output Format, Please try lower or higher bitrate!";
    return 0;
  }
  std::vector<uint8_t> block;
  if (!AllocateDecodeBuffer(block, decoder.bufferSize())) return 0;

  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes)) {
    if (StopRequested()) return 0;
    std::size_t count = bytes / 2;
    const int16_t* items = folder.Fold(block.data(), count);
    if (wm::Failed(writer.Write(items, count))) return 0;
    if (const double percent = decoder.ExactPercent(); percent >= 0) {
      std::printf("Decoding: %0.2f%%     \r", percent);
      ReportFileProgress(static_cast<int>(percent));
    }
  }
  std::fflush(stdout);
  ReportFileProgress(100);
  if (!CloseDecoder(decoder)) return 0;
  if (wm::Failed(writer.Finish())) return 0;
  writer.Release();
  return 1;
}
int CFileConverter::OggToMp3(const std::string& source, const std::string& target) {
  MediaFileInfo oggTags{};
  if (!LoadVorbisModule(*this) || !LoadLameModule(*this)) return 0;
  Mp3TargetFile out(target);
  if (!out.get()) {
    std::fprintf(stderr, "Error creating output file %s\n", target.c_str());
    return 0;
  }
  OggDecoder decoder(*vorbis);
  if (!OpenDecoder(decoder, source)) return 0;
  CopyOggComments(decoder.comments(), oggTags);

  const int channels = static_cast<int>(decoder.channels());
  lameConfig.dwSampleRate = decoder.sampleRate();
  SetMp3InputChannels(channels == 1 ? 1 : 2);

  Mp3StreamWriter encoder(*this, out.get());
  std::vector<uint8_t> block;
  StereoFolder folder;
  try {
    if (const BE_ERR e = encoder.Open(); e != BE_ERR_SUCCESSFUL) {
      std::fprintf(stderr, "Error opening encoding stream (%lu)\n", static_cast<unsigned long>(e));
      return 0;
    }
    block.resize(decoder.bufferSize());
    if (!folder.Prepare(channels, decoder.bufferSize())) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory\n", stdout);
    std::fflush(stdout);
    return 0;
  }

  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes) && bytes <= kMaxMp3InputBlock) {
    if (StopRequested()) return 0;
    std::size_t count = bytes / 2;
    const int16_t* items = folder.Fold(block.data(), count);
    if (!encoder.Encode(items, count)) {
      if (encoder.writeFailed()) std::fputs("Output file write error\n", stderr);
      return 0;
    }
    if (const int percent = decoder.Percent(); percent >= 0) ReportFileProgress(percent);
  }
  ReportFileProgress(100);
  if (bool writeFailed = false; !FinishMp3Target(encoder, out, writeFailed)) {
    if (writeFailed) std::fputs("Output file write error\n", stderr);
    return 0;
  }
  if (!CloseDecoder(decoder)) return 0;
  WriteMp3InfoHeader(*this, target);
  WriteMediaFileInfo(target, oggTags);
  return 1;
}

}  // namespace quaverly
