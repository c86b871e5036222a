/*
 * Encodes a track to FLAC or Opus with a built-in codec. OpenStream creates the target and opens
 * the codec on its temporary path; EncodeBlock shapes each block, measures it when asked and
 * passes it on; CloseStream finishes the audio, adds the tags and commits the target. A non-null
 * codec_ is what marks the stream as open, and AbandonStream drops codec and target from any
 * state.
 */
#include "rip/PcmFileEncoder.h"

#include <algorithm>

#include "encoders/FlacFileEncoder.h"
#include "encoders/OpusFileEncoder.h"
#include "tags/TagMapping.h"

namespace quaverly::rip {
namespace {

constexpr const char* kInvalidStreamText = "无效的输入流";
constexpr std::size_t kBlockSamples = 4096;
constexpr int kFlacType = 15;

// The track's texts that are known; the others stay out of the file.
TagRecord TagsOf(const EncoderTrack& track) {
  TagRecord record;
  const auto set = [](std::optional<std::string>& field, const std::string& text) {
    if (!text.empty()) field = text;
  };
  set(record.title, track.title);
  set(record.artist, track.artist);
  set(record.album, track.album);
  set(record.date, track.year);
  set(record.genre, track.genre);
  // Track 3 of 12 becomes "3/12", and "3" when the count is unknown. A number of 0 or less leaves
  // the field unset.
  if (track.trackNumber > 0)
    record.track = track.trackCount > 0 ? std::to_string(track.trackNumber) + "/" + std::to_string(track.trackCount)
                                        : std::to_string(track.trackNumber);
  return record;
}

}  // namespace

CPcmFileEncoder::CPcmFileEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : CEncoder(info, environment) {}

CPcmFileEncoder::~CPcmFileEncoder() { AbandonStream(); }

OpenStreamResult CPcmFileEncoder::OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) {
  AbandonStream();
  if (channels < 1 || channels > 2 || sampleRate <= 0) return OpenStreamResult::Failed(kInvalidStreamText);
  // Mono output is FLAC's nMode 3; Opus uses nMode for its rate mode.
  downmix = encoderType == kFlacType && (nMode & 0xF) == 3 && channels == 2;
  upmix = false;
  outputChannels = downmix ? 1 : channels;
  channels_ = outputChannels;

  targetPath_ = targetBase;
  targetPath_ += "." + strExtention;
  auto target = TargetFile::Create(targetPath_, replaceExisting, false);
  if (!target) return OpenStreamResult::CannotCreate(target.text());
  target_ = std::move(target.value());

  if (encoderType == kFlacType)
    codec_ = std::make_unique<FlacFileEncoder>(FlacOptions{.level = std::clamp(nUser1, 0, 8), .verify = nUser2 != 0});
  else
    codec_ = std::make_unique<OpusFileEncoder>(
        OpusOptions{.bitrateKbps = nBitRate, .mode = static_cast<OpusRateMode>(nMode >= 0 && nMode <= 2 ? nMode : 0)});
  if (Result opened = codec_->Open(target_.temporaryPath().string(), {.sampleRate = sampleRate, .channels = channels_});
      !opened) {
    AbandonStream();
    return OpenStreamResult::Failed(opened.text());
  }
  // Cleared here and not in CloseStream, so the caller can still read the measurement after
  // closing, while an earlier track's loudness cannot pass for this one's.
  loudness.reset();
  if (measureLoudness) loudness.emplace(sampleRate, channels_);
  // Counts samples before shaping: for a downmix 8192 stereo samples become 4096 mono ones.
  inputBlockSize = downmix ? 2 * kBlockSamples : kBlockSamples;
  shaper_.Configure(downmix, false, inputBlockSize);
  return OpenStreamResult::Open();
}

Result CPcmFileEncoder::EncodeBlock(int16_t* samples, std::size_t count) {
  if (!codec_) return Result::Error(kInvalidStreamText);
  const std::span<const int16_t> block = shaper_.Shape(samples, count, normalisationFactor);
  // The meter and the codec count frames: 4096 stereo samples are 2048 frames.
  const std::size_t frames = block.size() / static_cast<std::size_t>(channels_);
  if (loudness) loudness->Add(block.data(), frames);
  return codec_->Write(block.data(), frames);
}

Result CPcmFileEncoder::CloseStream() {
  if (!codec_) return Result::Error(kInvalidStreamText);
  Result result = codec_->Finish();
  // The codec is destroyed before the tags go into the same temporary file. Tagging comes before
  // the commit, so a tagging failure abandons the target instead of leaving it untagged.
  codec_.reset();
  if (result) result = WriteTagRecord(target_.temporaryPath().string(), TagsOf(track_));
  if (result) result = target_.Commit();
  if (!result) AbandonStream();
  return result;
}

void CPcmFileEncoder::AbandonStream() {
  // The codec goes first, as it was opened on the target's temporary file.
  codec_.reset();
  target_.Abandon();
}

Result CPcmFileEncoder::ExitEncoder() {
  AbandonStream();
  return Result::Ok();
}

}  // namespace quaverly::rip
