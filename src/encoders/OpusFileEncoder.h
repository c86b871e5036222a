#pragma once
#include "encoders/PcmEncoder.h"

struct OggOpusEnc;
struct OggOpusComments;

namespace quaverly {

enum class OpusRateMode { kVbr = 0, kConstrainedVbr = 1, kHardCbr = 2 };

struct OpusOptions {
  int bitrateKbps = 160;  // 6..510
  OpusRateMode mode = OpusRateMode::kVbr;
};

// An Ogg Opus file through libopusenc. Opus runs at 48 kHz: other rates
// are resampled by the library, and the header's pre-skip and the last
// page's granule position make a decoder give back exactly the source's
// length. The header's output gain stays 0.
class OpusFileEncoder : public IPcmEncoder {
 public:
  explicit OpusFileEncoder(OpusOptions options) : options_(options) {}
  ~OpusFileEncoder() override;

  Result Open(const std::string& path, const PcmFormat& format) override;
  Result Write(const int16_t* items, std::size_t frames) override;
  Result Finish() override;

 private:
  OpusOptions options_;
  OggOpusComments* comments_ = nullptr;
  OggOpusEnc* encoder_ = nullptr;
};

}  // namespace quaverly
