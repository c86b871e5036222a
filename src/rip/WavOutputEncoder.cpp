/*
 * Encodes PCM blocks into a sound file through a library module loaded at run time. OpenStream
 * loads the module if needed, creates the temporary target and opens the library's handle on it;
 * EncodeBlock shapes and writes each block; CloseStream finishes the file and renames it into
 * place. AbandonStream is the common way out for errors, reopening and destruction. The module
 * outlives single streams and is released by ExitEncoder.
 */
#include "rip/WavOutputEncoder.h"

#include "rip/EncoderLibrary.h"

namespace quaverly::rip {
namespace {

constexpr const char* kInvalidStreamText = "无效的输入流";
constexpr std::size_t kBlockBytes = 8192;

}  // namespace

// Combines a container and an encoding index into one format value; 0 means an unknown container,
// which OpenStream refuses before it creates a file.
uint32_t CWAVOutputEncoder::FormatFor(int container, int encoding) {
  static constexpr uint32_t kContainers[] = {SND_FORMAT_WAV, SND_FORMAT_AIFF,     SND_FORMAT_AU,
                                             SND_FORMAT_AULE, SND_FORMAT_RAW_BE16, SND_FORMAT_RAW_LE16};
  static constexpr uint32_t kEncodings[] = {SND_ENCODING_PCM, SND_ENCODING_ULAW, SND_ENCODING_ALAW,
                                            SND_ENCODING_IMA_ADPCM, SND_ENCODING_MS_ADPCM};
  if (container < 0 || container > 5) return 0;
  const uint32_t value = kContainers[container];
  if (container >= 4) return value;  // raw carries its encoding
  if (encoding < 0 || encoding > 4) return value;  // no encoding: the module refuses it
  return value | kEncodings[encoding];
}

// Both AU variants share one extension, as do both raw ones; an unknown index falls back to "wav".
const char* CWAVOutputEncoder::ExtensionFor(int container) {
  static constexpr const char* kNames[] = {"wav", "aiff", "au", "au", "raw", "raw"};
  return container >= 0 && container <= 5 ? kNames[container] : "wav";
}

CWAVOutputEncoder::CWAVOutputEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : CEncoder(info, environment) {
  // Loads the module only to see whether it can be; the result is not kept, and OpenStream loads
  // it again when needed.
  if (!LibSndModule::Load(environment_.programFolder)) name += kNotAvailableText;
}

CWAVOutputEncoder::~CWAVOutputEncoder() { AbandonStream(); }

OpenStreamResult CWAVOutputEncoder::OpenStream(const std::filesystem::path& targetBase, int sampleRate,
                                               int channels) {
  // A stream still open from before is discarded, together with its temporary file.
  AbandonStream();
  if (!module_) {
    auto loaded = LibSndModule::Load(environment_.programFolder);
    if (!loaded) return OpenStreamResult::Failed(CannotLoadEncoderText(environment_.programFolder / library));
    module_ = std::move(loaded.value());
  }
  if (channels < 1 || channels > 2 || sampleRate <= 0) return OpenStreamResult::Failed(kInvalidStreamText);
  // Downmixing needs two input channels; mono input stays as it is whatever the mode.
  downmix = (nMode & 0xF) == 3 && channels == 2;
  upmix = false;
  outputChannels = downmix ? 1 : channels;

  const uint32_t format = FormatFor(nUser2, nUser1);
  if (format == 0) return OpenStreamResult::Failed(kInvalidStreamText);
  strExtention = ExtensionFor(nUser2);
  targetPath_ = targetBase;
  // Appended rather than set as the extension, so a base name such as "01. Intro" keeps everything
  // after its dot.
  targetPath_ += "." + strExtention;
  // No stream is asked for, because the library opens the temporary file by its path.
  auto target = TargetFile::Create(targetPath_, replaceExisting, false);
  if (!target) return OpenStreamResult::CannotCreate(target.text());
  target_ = std::move(target.value());

  // The samples keep their own rate: nothing here resamples.
  SndInfo info{};
  info.sampleRate = static_cast<uint32_t>(sampleRate);
  info.frames = 2147483647u;
  info.channels = static_cast<uint32_t>(outputChannels);
  info.bitsPerSample = 16;
  info.format = format;
  auto file = SndFileHandle::OpenWrite(module_, target_.temporaryPath(), info);
  if (!file) {
    target_.Abandon();
    // A container without the chosen encoding: the module refuses the pair.
    return OpenStreamResult::Failed(kInvalidStreamText);
  }
  file_ = std::move(file.value());
  // Counted in 16-bit samples: 4096 normally, or 8192 when downmixing, which fold to 4096. The
  // codec thus gets 8192 bytes per full block either way.
  inputBlockSize = (downmix ? 2 * kBlockBytes : kBlockBytes) / 2;
  shaper_.Configure(downmix, false, inputBlockSize);
  return OpenStreamResult::Open();
}

Result CWAVOutputEncoder::EncodeBlock(int16_t* samples, std::size_t count) {
  if (!file_.is_open()) return Result::Error(kInvalidStreamText);
  // Shaping may change the caller's samples in place, so a block must not be passed in twice.
  const std::span<const int16_t> block = shaper_.Shape(samples, count, normalisationFactor);
  return file_.Write(block.data(), static_cast<int64_t>(block.size()));
}

Result CWAVOutputEncoder::CloseStream() {
  if (!file_.is_open()) return Result::Error(kInvalidStreamText);
  // The library has to finish the file before the rename; if either step fails, the temporary file
  // is dropped and no target appears.
  Result result = file_.Close();
  if (result) result = target_.Commit();
  if (!result) AbandonStream();
  return result;
}

void CWAVOutputEncoder::AbandonStream() {
  // The handle is let go before the file beneath it is removed.
  file_ = SndFileHandle();
  target_.Abandon();
}

Result CWAVOutputEncoder::ExitEncoder() {
  // The stream goes first, since its handle was opened through the module.
  AbandonStream();
  module_.reset();
  return Result::Ok();
}

}  // namespace quaverly::rip
