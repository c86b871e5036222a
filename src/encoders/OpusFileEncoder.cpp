/*
 * Encodes 16-bit interleaved PCM into an Opus file through libopusenc. Open creates the comments
 * and the encoder and applies the rate settings, Write passes blocks on, and Finish drains the
 * encoder. Write and Finish need an Open that succeeded, for it creates encoder_.
 */
#include "encoders/OpusFileEncoder.h"

#include <opus/opusenc.h>

#include <algorithm>
#include <climits>

namespace quaverly {
namespace {

Result OpusFailure(int error) { return Result::Error(std::string("Opus encoding failed: ") + ope_strerror(error)); }

}  // namespace

OpusFileEncoder::~OpusFileEncoder() {
  // Open may have stopped before either object was made, so each is tested on its own.
  if (encoder_) ope_encoder_destroy(encoder_);
  if (comments_) ope_comments_destroy(comments_);
}

Result OpusFileEncoder::Open(const std::string& path, const PcmFormat& format) {
  if (format.channels < 1 || format.channels > 8 || format.sampleRate <= 0)
    return Result::Error("Opus encoding failed: unsupported format");
  comments_ = ope_comments_create();
  if (!comments_) return Result::Error("Out of memory");
  // Mapping family 0 holds mono and stereo; wider layouts need family 1.
  const int family = format.channels <= 2 ? 0 : 1;
  int error = OPE_OK;
  encoder_ = ope_encoder_create_file(path.c_str(), comments_, format.sampleRate, format.channels, family, &error);
  if (!encoder_) return OpusFailure(error);

  // Clamped in kbit/s, then scaled to bit/s: 128 becomes 128000 and 600 becomes 510000.
  const int bitrate = std::clamp(options_.bitrateKbps, 6, 510) * 1000;
  if ((error = ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitrate))) != OPE_OK) return OpusFailure(error);
  const bool vbr = options_.mode != OpusRateMode::kHardCbr;
  if ((error = ope_encoder_ctl(encoder_, OPUS_SET_VBR(vbr ? 1 : 0))) != OPE_OK) return OpusFailure(error);
  // The constraint matters only to VBR, so hard CBR skips it.
  if (vbr) {
    const int constrained = options_.mode == OpusRateMode::kConstrainedVbr ? 1 : 0;
    if ((error = ope_encoder_ctl(encoder_, OPUS_SET_VBR_CONSTRAINT(constrained))) != OPE_OK)
      return OpusFailure(error);
  }
  return Result::Ok();
}

Result OpusFileEncoder::Write(const int16_t* items, std::size_t frames) {
  // The library takes the frame count as an int, so a larger block would change value in the cast.
  if (frames > static_cast<std::size_t>(INT_MAX)) return Result::Error("Opus encoding failed: block too large");
  if (const int error = ope_encoder_write(encoder_, items, static_cast<int>(frames)); error != OPE_OK)
    return OpusFailure(error);
  return Result::Ok();
}

Result OpusFileEncoder::Finish() {
  // drain() encodes what is buffered, writes the end page and closes the file.
  if (const int error = ope_encoder_drain(encoder_); error != OPE_OK) return OpusFailure(error);
  return Result::Ok();
}

}  // namespace quaverly
