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
#include "pipeline/VorbisModule.h"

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

  // The same "wb+" target file as the MP3 routines use.
  Mp3TargetFile file(target);
  if (!file.get()) return 0;
  OggEncoder encoder(*vorbis, file.get());
  if (!encoder.Open(oggConfig, tags)) {
    errorText = "Invalid Input Stream";
    return 0;
  }
  std::vector<int16_t> items;
  try {
    items.resize(kWavBlockItems);
  } catch (const std::bad_alloc&) {
    errorText = "Out of memory\n";
    return 0;
  }
  if (!encoder.AllocateOutput()) {
    errorText = "Out of memory\n";
    return 0;
  }

  const int64_t totalItems = wav.frames() * wav.channels();
  int64_t itemsRead = 0;
  while (const int64_t n = wav.ReadItems(items.data(), kWavBlockItems)) {
    if (StopRequested()) return 0;
    if (!encoder.Encode(items.data(), static_cast<std::size_t>(n))) return 0;
    itemsRead += n;
    if (totalItems > 0) ReportFileProgress(static_cast<int>(itemsRead * 100 / totalItems));
  }
  if (!encoder.Finish()) return 0;
  if (!file.Close()) return 0;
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

int CFileConverter::WmaToOgg(const std::string&, const std::string&) { return 0; }
int CFileConverter::OggToWma(const std::string&, const std::string&) { return 0; }
int CFileConverter::OggToMp3(const std::string& source, const std::string& target) {
  if (!LoadVorbisModule(*this) || !LoadLameModule(*this)) return 0;
  Mp3TargetFile out(target);
  if (!out.get()) {
    std::fprintf(stderr, "Error creating output file %s\n", target.c_str());
    return 0;
  }
  OggDecoder decoder(*vorbis);
  if (!OpenDecoder(decoder, source)) return 0;

  const int channels = static_cast<int>(decoder.channels());
  lameConfig.dwSampleRate = decoder.sampleRate();
  lameConfig.nMode = channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_JSTEREO;

  Mp3StreamWriter encoder(*this, out.get());
  std::vector<uint8_t> block;
  std::vector<int16_t> stereo;
  std::optional<StereoDownmix> downmix;
  try {
    if (const BE_ERR e = encoder.Open(); e != BE_ERR_SUCCESSFUL) {
      std::fprintf(stderr, "Error opening encoding stream (%lu)\n", static_cast<unsigned long>(e));
      return 0;
    }
    block.resize(decoder.bufferSize());
    // The encoder takes at most two channels.
    if (channels > 2) {
      downmix.emplace(channels);
      stereo.resize(decoder.bufferSize() / 2 / static_cast<std::size_t>(channels) * 2);
    }
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory\n", stdout);
    std::fflush(stdout);
    return 0;
  }

  uint32_t bytes = 0;
  while (decoder.Read(block.data(), &bytes) && bytes <= kMaxMp3InputBlock) {
    if (StopRequested()) return 0;
    const auto* items = reinterpret_cast<const int16_t*>(block.data());
    std::size_t count = bytes / 2;
    if (downmix) {
      const std::size_t frames = count / static_cast<std::size_t>(channels);
      downmix->Apply(items, static_cast<int64_t>(frames), stereo.data());
      items = stereo.data();
      count = frames * 2;
    }
    if (!encoder.Encode(items, count)) {
      if (encoder.writeFailed()) std::fputs("Output file write error\n", stderr);
      return 0;
    }
    if (const int percent = decoder.Percent(); percent >= 0) ReportFileProgress(percent);
  }
  ReportFileProgress(100);
  if (!encoder.Finish()) {
    if (encoder.writeFailed()) std::fputs("Output file write error\n", stderr);
    return 0;
  }
  if (!out.Close()) {
    std::fputs("Output file write error\n", stderr);
    return 0;
  }
  if (!CloseDecoder(decoder)) return 0;
  WriteMp3InfoHeader(*this, target);
  return 1;
}

}  // namespace quaverly
