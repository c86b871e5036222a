/*
 * Encodes 16-bit samples through a loaded module with the lame_enc interface and writes the result
 * to a temporary target that is renamed at the end. InitEncoder loads the module, OpenStream
 * creates the target and fixes the input block size, EncodeBlock is called per block, and
 * CloseStream flushes and commits. Between these calls the stream handle, the output buffer and
 * the target belong together: AbandonStream releases them all, and a new OpenStream starts by
 * doing so. ExitEncoder also gives up the module.
 */
#include "rip/DllEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rip/SampleHelpers.h"
#include "tags/ID3Tag.h"

namespace quaverly::rip {
namespace {

constexpr const char* kSubFolder = "MP3Enc/Dll/Release";
constexpr const char* kInvalidStreamText = "无效的输入流";

// The version text appended to the name at construction.
std::string VersionText(int type, const LameVersion& v) {
  char text[160];
  if (type == 0 && v.byDLLMinorVersion > 17) {
    // One suffix at most: an alpha level hides a beta level.
    char level[32] = "";
    if (v.byAlphaLevel > 0) {
      std::snprintf(level, sizeof level, " Alpha %d", v.byAlphaLevel);
    } else if (v.byBetaLevel > 0) {
      std::snprintf(level, sizeof level, " Beta %d", v.byBetaLevel);
    }
    std::snprintf(text, sizeof text, "(%s %d.%02d, %s %d.%02d%s%s) ", "版本", v.byDLLMajorVersion,
                  v.byDLLMinorVersion, "引擎", v.byMajorVersion, v.byMinorVersion, level,
                  v.byMMXEnabled ? " MMX" : "");
  } else {
    std::snprintf(text, sizeof text, "(%s %d.%02d, %s %d.%02d) ", "版本", v.byDLLMajorVersion, v.byDLLMinorVersion,
                  "引擎", v.byMajorVersion, v.byMinorVersion);
  }
  return text;
}

// The record of the older encoder modules: kind 0 with the MP3 settings
// right after it.
void FillShortForm(LameConfig& config, uint32_t sampleRate, uint8_t mode, uint16_t bitRate, int32_t isPrivate,
                   int32_t crc, int32_t copyright, int32_t original) {
  std::memset(&config, 0, sizeof config);
  // Fields are copied to fixed byte offsets because the record is packed: the bit rate starts at
  // byte 9 and the four flags at 11, 15, 19 and 23, where 32-bit values are not aligned.
  auto* bytes = reinterpret_cast<uint8_t*>(&config);
  std::memcpy(bytes + 4, &sampleRate, 4);
  bytes[8] = mode;
  std::memcpy(bytes + 9, &bitRate, 2);
  std::memcpy(bytes + 11, &isPrivate, 4);
  std::memcpy(bytes + 15, &crc, 4);
  std::memcpy(bytes + 19, &copyright, 4);
  std::memcpy(bytes + 23, &original, 4);
}

}  // namespace

CDLLEncoder::CDLLEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : CEncoder(info, environment) {
  // This copy serves just to ask for the version; the functions used for encoding are looked up in
  // LoadLibrary. Without the module or its version function, the name is marked as not available.
  const EncoderLibrary probe = EncoderLibrary::Load(environment_.programFolder, library, kSubFolder);
  const auto version = probe.loaded() ? probe.module.Function<BEVERSION>("beVersion") : nullptr;
  if (version == nullptr) {
    name += kNotAvailableText;
    return;
  }
  LameVersion v{};
  version(&v);
  name += VersionText(encoderType, v);
}

CDLLEncoder::~CDLLEncoder() { AbandonStream(); }

Result CDLLEncoder::LoadLibrary() {
  // Both InitEncoder and OpenStream come here, and the second call keeps the module and the
  // function pointers already found.
  if (library_.loaded()) return Result::Ok();
  QV_DEBUG(log_, "CDLLEncoder::InitEncoder Trying to load :%s:", (environment_.programFolder / library).c_str());
  library_ = EncoderLibrary::Load(environment_.programFolder, library, kSubFolder);
  if (!library_.loaded()) {
    QV_DEBUG(log_, "CDLLEncoder::InitEncoder Failed to load %s", library_.firstPath.c_str());
    return Result::Error(CannotLoadEncoderText(library_.firstPath));
  }
  const SharedModule& m = library_.module;
  initStream_ = m.Function<BEINITSTREAM>("beInitStream");
  encodeChunk_ = m.Function<BEENCODECHUNK>("beEncodeChunk");
  deinitStream_ = m.Function<BEDEINITSTREAM>("beDeinitStream");
  closeStream_ = m.Function<BECLOSESTREAM>("beCloseStream");
  version_ = m.Function<BEVERSION>("beVersion");
  writeVbrHeader_ = m.Function<BEWRITEVBRHEADER>("beWriteVBRHeader");
  // These four are required. The version and VBR header functions may be missing, and CloseStream
  // checks for the latter before using it.
  if (!initStream_ || !encodeChunk_ || !deinitStream_ || !closeStream_) {
    // Copied before the reset, which replaces the object holding the path. The reset makes the
    // next call load again instead of taking an incomplete module as ready.
    const std::filesystem::path path = library_.firstPath;
    library_ = EncoderLibrary();
    return Result::Error(CannotLoadEncoderText(path));
  }
  return Result::Ok();
}

Result CDLLEncoder::InitEncoder(const EncoderTrack& track) {
  QV_DEBUG(log_, "Entering CDLLEncoder::InitEncoder");
  if (Result base = CEncoder::InitEncoder(track); !base) return base;
  Result loaded = LoadLibrary();
  QV_DEBUG(log_, loaded ? "Leaving CDLLEncoder::InitEncoder OK" : "Leaving CDLLEncoder::InitEncoder Failed");
  return loaded;
}

// Bits 16 to 19 of bCRC hold the VBR method plus one; 0 means constant bit rate.
bool CDLLEncoder::vbrEnabled() const { return ((bCRC >> 16) & 0xF) != 0; }

// Besides the CRC flag in bit 0, bCRC carries the preset in bits 8 to 11, the VBR quality in bits
// 12 to 15 and the VBR method plus one in bits 16 to 19. For example, 0x32001 means CRC on, preset
// 0, quality 2 and method 3 - 1 = 2. Types other than 0 leave early with the short record, which
// takes just the CRC bit from it.
LameConfig CDLLEncoder::BuildConfig(int sampleRate) const {
  LameConfig config{};
  const int mode = nMode & 0xF;
  if (encoderType != 0) {
    FillShortForm(config, static_cast<uint32_t>(sampleRate), static_cast<uint8_t>(mode),
                  static_cast<uint16_t>(nBitRate), bPrivate, bCRC & 1, bCopyRight, bOriginal);
    return config;
  }
  config.dwConfig = BE_CONFIG_LAME;
  config.dwStructVersion = 1;
  config.dwStructSize = sizeof(LameConfig);
  config.dwSampleRate = static_cast<uint32_t>(sampleRate);
  config.dwReSampleRate = 0;
  config.nMode = mode;
  config.dwBitrate = static_cast<uint32_t>(nBitRate);
  config.dwMaxBitrate = static_cast<uint32_t>(nMaxBitRate);
  config.nPreset = (bCRC >> 8) & 0xF;
  // The rate is the one the encoder receives, after any halving: 44100 gives MPEG1, but halved to
  // 22050 it gives MPEG2.
  config.dwMpegVersion = sampleRate >= 32000 ? MPEG1 : MPEG2;
  config.dwPsyModel = 0;
  config.dwEmphasis = 0;
  config.bPrivate = bPrivate;
  config.bCRC = bCRC & 1;
  config.bCopyright = bCopyRight;
  config.bOriginal = bOriginal;
  // LAME's Info frame in CBR too: it carries the encoder delay and padding,
  // so players decode the track gapless, to its exact length.
  if (nVersion == 0) config.bWriteVBRHeader = 1;
  const int vbrMethodPlusOne = (bCRC >> 16) & 0xF;
  if (vbrMethodPlusOne != 0) {
    config.bWriteVBRHeader = 1;
    config.bEnableVBR = 1;
    config.nVbrMethod = vbrMethodPlusOne - 1;
    // 5 stands for method 4, average bit rate: the target comes from nUser1 in kbit/s, so 192
    // becomes 192000, and the quality bits are not used.
    if (vbrMethodPlusOne == 5) {
      config.dwVbrAbr_bps = static_cast<uint32_t>(nUser1) * 1000;
      config.nVBRQuality = 0;
    } else {
      config.nVBRQuality = (bCRC >> 12) & 0xF;
    }
  }
  return config;
}

OpenStreamResult CDLLEncoder::OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) {
  QV_DEBUG(log_, "Entering CDLLEncoder::OpenStream, file name is: %s:", targetBase.c_str());
  AbandonStream();
  if (Result loaded = LoadLibrary(); !loaded) return OpenStreamResult::Failed(loaded.text());
  if (channels < 1 || channels > 2 || sampleRate <= 0) return OpenStreamResult::Failed(kInvalidStreamText);

  outputChannels = channels;
  inputChannels_ = channels;
  // Lower rates are left as they are, even when nVersion is 1.
  halveRate_ = nVersion == 1 && sampleRate >= 32000;
  const int rate = halveRate_ ? sampleRate / 2 : sampleRate;
  const int mode = nMode & 0xF;
  downmix = mode == BE_MP3_MODE_MONO && channels == 2;
  upmix = mode != BE_MP3_MODE_MONO && channels == 1;

  targetPath_ = targetBase;
  targetPath_ += "." + strExtention;
  auto target = TargetFile::Create(targetPath_, replaceExisting, true);
  if (!target) return OpenStreamResult::CannotCreate(target.text());
  target_ = std::move(target.value());
  // The reserved tag goes in ahead of the first audio, so it lies at the front of the file.
  if (tagReservation > 0) {
    const std::vector<uint8_t> tag = EmptyId3v2Tag(static_cast<std::size_t>(tagReservation));
    if (!target_.Write(tag.data(), tag.size())) {
      target_.Abandon();
      return OpenStreamResult::CannotCreate(CannotCreateText(targetPath_));
    }
  }

  LameConfig config = BuildConfig(rate);
  uint32_t chunk = 0;
  uint32_t outputSize = 0;
  if (initStream_(&config, &chunk, &outputSize, &stream_) != BE_ERR_SUCCESSFUL || chunk == 0) {
    target_.Abandon();
    return OpenStreamResult::Failed(kInvalidStreamText);
  }
  // Set once the module has accepted the stream, since FreeStream closes the handle on the
  // strength of this flag.
  streamOpen_ = true;
  output_.assign(outputSize, 0);
  // The module states its chunk in samples it receives, while callers deliver samples before
  // conversion, so each conversion is undone here. With a chunk of 2304, halving the rate asks
  // callers for 4608 samples; turning mono into stereo asks for 1152.
  inputBlockSize = chunk;
  if (halveRate_) inputBlockSize *= 2;
  if (downmix) inputBlockSize *= 2;
  if (upmix) inputBlockSize /= 2;
  shaper_.Configure(downmix, upmix, inputBlockSize);
  QV_DEBUG(log_, "Leaving CDLLEncoder::OpenStream");
  return OpenStreamResult::Open();
}

Result CDLLEncoder::EncodeBlock(int16_t* samples, std::size_t count) {
  if (!streamOpen_) return Result::Error(kInvalidStreamText);
  // The output buffer has the size the module named for one chunk, so a larger block must not
  // reach it.
  if (count > inputBlockSize) return Result::Error("Block larger than the encoder's input block");
  // The rate is halved while the channels are still those of the input; the shaper then mixes and
  // applies the normalisation factor.
  if (halveRate_) count = HalveRate(samples, count, inputChannels_);
  const std::span<const int16_t> block = shaper_.Shape(samples, count, normalisationFactor);
  uint32_t produced = 0;
  if (encodeChunk_(stream_, static_cast<uint32_t>(block.size()), block.data(), output_.data(), &produced) !=
      BE_ERR_SUCCESSFUL) {
    return Result::Error("MP3 encoding failed");
  }
  return target_.Write(output_.data(), produced);
}

Result CDLLEncoder::CloseStream() {
  QV_DEBUG(log_, "Entering CDLLEncoder::CloseStream");
  if (!streamOpen_) return Result::Error(kInvalidStreamText);
  uint32_t produced = 0;
  // The module still holds samples from earlier blocks, and this call delivers the last of them.
  // They must be written before FreeStream, which clears the output buffer.
  const bool flushed = deinitStream_(stream_, output_.data(), &produced) == BE_ERR_SUCCESSFUL;
  Result written = flushed ? target_.Write(output_.data(), produced) : Result::Error("MP3 encoding failed");
  FreeStream();
  // The module opens the file by its path to write the header, so our own writing ends first. The
  // header goes in before Commit, and a failure at any step drops the target instead of renaming
  // it.
  if (written) written = target_.CloseStream();
  if (written && encoderType == 0 && nVersion == 0 && writeVbrHeader_ != nullptr &&
      writeVbrHeader_(target_.temporaryPath().c_str()) != BE_ERR_SUCCESSFUL) {
    written = Result::Error("Could not write the VBR header of " + targetPath_.string());
  }
  if (written) written = target_.Commit();
  if (!written) target_.Abandon();
  QV_DEBUG(log_, "Leaving CDLLEncoder::CloseStream");
  return written;
}

// May be called with no stream open, as the destructor and the start of OpenStream do; the flag
// prevents a second close of the same handle.
void CDLLEncoder::FreeStream() {
  if (streamOpen_) {
    // The stream's close code changes nothing: its output is complete or dropped.
    if (closeStream_(stream_) != BE_ERR_SUCCESSFUL) QV_DEBUG(log_, "beCloseStream failed");
    streamOpen_ = false;
  }
  stream_ = 0;
  output_.clear();
  output_.shrink_to_fit();
  shaper_.Clear();
}

void CDLLEncoder::AbandonStream() {
  FreeStream();
  target_.Abandon();
}

Result CDLLEncoder::ExitEncoder() {
  // The stream goes first, because closing it calls a function of the module released next.
  AbandonStream();
  library_ = EncoderLibrary();
  return Result::Ok();
}

}  // namespace quaverly::rip
