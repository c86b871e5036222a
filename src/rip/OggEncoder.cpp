/*
 * Encodes one track at a time into an Ogg Vorbis file through a module loaded at run time. Control
 * runs through InitEncoder, OpenStream, EncodeBlock for each block, CloseStream and ExitEncoder;
 * AbandonStream ends a stream early, and OpenStream begins with it. Samples go through shaper_,
 * which applies the gain and the channel change, then through the module into output_, and from
 * there to target_, which is committed only after a good flush. streamOpen_ tells whether the
 * module still holds a stream that must be closed.
 */
#include "rip/OggEncoder.h"

#include <algorithm>

#include "rip/EncoderLibrary.h"

namespace quaverly::rip {
namespace {

constexpr const char* kSubFolder = "Vorbis/Dll/Release";
constexpr const char* kInvalidStreamText = "无效的输入流";

std::shared_ptr<const VorbisModule> LoadVorbis(const std::filesystem::path& programFolder) {
  auto vorbis = VorbisModule::Load(programFolder);
  // A module in the program folder itself wins over one in the subfolder; null when neither loads.
  if (!vorbis) vorbis = VorbisModule::Load(programFolder / kSubFolder);
  return vorbis;
}

// The pointer belongs to `text`, which must outlive its use. OpenStream passes only members, so
// the pointers hold through encOpen.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

COggEncoder::COggEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : CEncoder(info, environment) {
  // Loads the module only to see whether it is there and lets it go again; vorbis_ stays null
  // until LoadLibrary. Without the module the encoder can still be constructed, but its name says
  // so.
  if (!LoadVorbis(environment_.programFolder)) name += kNotAvailableText;
}

COggEncoder::~COggEncoder() { AbandonStream(); }

Result COggEncoder::LoadLibrary() {
  // A module already loaded is kept, so InitEncoder and OpenStream can both call this.
  if (vorbis_) return Result::Ok();
  vorbis_ = LoadVorbis(environment_.programFolder);
  if (!vorbis_) {
    QV_DEBUG(log_, "Leaving COggEncoder::InitEncoder Failed");
    return Result::Error(CannotLoadEncoderText(environment_.programFolder / library));
  }
  return Result::Ok();
}

Result COggEncoder::InitEncoder(const EncoderTrack& track) {
  QV_DEBUG(log_, "Entering COggEncoder::InitEncoder");
  if (Result base = CEncoder::InitEncoder(track); !base) return base;
  if (Result loaded = LoadLibrary(); !loaded) return loaded;
  QV_DEBUG(log_, "Leaving COggEncoder::InitEncoder OK");
  return Result::Ok();
}

OpenStreamResult COggEncoder::OpenStream(const std::filesystem::path& targetBase, int sampleRate, int channels) {
  QV_DEBUG(log_, "Entering COggEncoder::OpenStream, file name is: %s:", targetBase.c_str());
  AbandonStream();
  if (Result loaded = LoadLibrary(); !loaded) return OpenStreamResult::Failed(loaded.text());
  // Checked before the target is created, so a refused input leaves no file behind.
  if (channels < 1 || channels > 2 || sampleRate <= 0) return OpenStreamResult::Failed(kInvalidStreamText);

  // Mode 1 gives mono and every other mode stereo, so downmix and upmix are never both set.
  outputChannels = nMode == 1 ? 1 : 2;
  downmix = outputChannels == 1 && channels == 2;
  // A mono input becomes stereo whenever the output is stereo: mode 2 asks
  // for it, and mode 0 would otherwise feed mono samples as stereo frames.
  upmix = outputChannels == 2 && channels == 1;

  targetPath_ = targetBase;
  // Appended rather than replaced, so a dot in the name survives: "Vol. 2" with extension "ogg"
  // becomes "Vol. 2.ogg".
  targetPath_ += "." + strExtention;
  auto target = TargetFile::Create(targetPath_, replaceExisting, true);
  if (!target) {
    QV_DEBUG(log_, "Leaving COggEncoder::OpenStream Failed");
    return OpenStreamResult::CannotCreate(target.text());
  }
  target_ = std::move(target.value());

  VorbisEncoderConfig config{};
  config.dwChannels = static_cast<uint32_t>(outputChannels);
  config.dwSampleRate = static_cast<uint32_t>(sampleRate);
  // The settings count in kbit/s and the module in bit/s: 128 becomes 128000.
  config.dwMinBitrate = static_cast<uint32_t>(nMinBitRate) * 1000;
  config.dwNomBitrate = static_cast<uint32_t>(nBitRate) * 1000;
  config.dwMaxBitrate = static_cast<uint32_t>(nMaxBitRate) * 1000;
  // A quality of nUser1 x 0.001 on libvorbis's scale replaces the bit rates
  // when it is set; the module takes tenths of oggenc's -1..10 scale.
  if (nUser1 > 0) {
    config.dwConfig = VB_CONFIG_QUALITY;
    // A setting of 500 (quality 0.5) gives 50 tenths; 1 to 9 round down to 0, and anything above
    // 1000 is capped at 100.
    config.nQualityTenths = std::min(nUser1 / 10, 100);
  }

  const std::string comment = environment_.id3Comment.empty() ? kDefaultComment : environment_.id3Comment;
  VorbisTagRecordEx tags{};
  tags.base.dwKind = 4;
  tags.base.dwVersion = VB_TAG_RECORD_VERSION_EXTENDED;
  tags.base.dwSize = sizeof tags;
  tags.base.artist = TextOrNull(track_.artist);
  tags.base.album = TextOrNull(track_.album);
  tags.base.title = TextOrNull(track_.title);
  tags.base.comment = comment.c_str();
  tags.date = TextOrNull(track_.year);
  tags.genre = TextOrNull(track_.genre);
  tags.encodedBy = TextOrNull(environment_.id3EncodedBy);
  // A negative number would turn into a huge unsigned one, so it counts as 0.
  tags.dwTrackNumber = static_cast<uint32_t>(std::max(track_.trackNumber, 0));
  tags.dwTrackCount = static_cast<uint32_t>(std::max(track_.trackCount, 0));

  uint32_t chunk = 0;
  uint32_t outputSize = 0;
  if (vorbis_->encOpen(&config, &tags.base, &chunk, &outputSize, &stream_) != 0 || chunk == 0) {
    target_.Abandon();
    QV_DEBUG(log_, "Leaving COggEncoder::OpenStream Failed");
    return OpenStreamResult::Failed(kInvalidStreamText);
  }
  streamOpen_ = true;
  // encWrite and encClose are not told the size of this buffer, so it must keep the size the
  // module asked for while the stream is open.
  output_.assign(outputSize, 0);
  // The module counts samples after shaping, inputBlockSize those before it: a chunk of 4096 needs
  // 8192 input samples for a downmix and 2048 for an upmix.
  inputBlockSize = chunk;
  if (downmix) inputBlockSize *= 2;
  if (upmix) inputBlockSize /= 2;
  shaper_.Configure(downmix, upmix, inputBlockSize);
  QV_DEBUG(log_, "Leaving COggEncoder::OpenStream");
  return OpenStreamResult::Open();
}

Result COggEncoder::EncodeBlock(int16_t* samples, std::size_t count) {
  if (!streamOpen_) return Result::Error(kInvalidStreamText);
  // The shaper was configured for inputBlockSize samples; a shorter block, such as the last one,
  // is accepted.
  if (count > inputBlockSize) return Result::Error("Block larger than the encoder's input block");
  const std::span<const int16_t> block = shaper_.Shape(samples, count, normalisationFactor);
  uint32_t produced = 0;
  if (vorbis_->encWrite(stream_, static_cast<uint32_t>(block.size()), block.data(), output_.data(), &produced) != 0) {
    return Result::Error("Ogg Vorbis encoding failed");
  }
  return target_.Write(output_.data(), produced);
}

Result COggEncoder::CloseStream() {
  if (!streamOpen_) return Result::Error(kInvalidStreamText);
  uint32_t produced = 0;
  const bool flushed = vorbis_->encClose(stream_, output_.data(), &produced) == 0;
  // Cleared even when the flush failed, or FreeStream would close the same stream twice. The
  // flushed bytes are written before FreeStream, which empties output_.
  streamOpen_ = false;
  Result written = flushed ? target_.Write(output_.data(), produced) : Result::Error("Ogg Vorbis encoding failed");
  FreeStream();
  if (written) written = target_.Commit();
  if (!written) target_.Abandon();
  return written;
}

void COggEncoder::FreeStream() {
  if (streamOpen_) {
    // The module frees the stream on close; what it flushes is dropped here.
    uint32_t produced = 0;
    if (vorbis_->encClose(stream_, output_.data(), &produced) != 0) QV_DEBUG(log_, "vbEncClose failed");
    streamOpen_ = false;
  }
  stream_ = 0;
  output_.clear();
  output_.shrink_to_fit();
  shaper_.Clear();
}

void COggEncoder::AbandonStream() {
  FreeStream();
  target_.Abandon();
}

Result COggEncoder::ExitEncoder() {
  AbandonStream();
  // The module goes last, because closing an open stream still calls into it.
  vorbis_.reset();
  return Result::Ok();
}

}  // namespace quaverly::rip
