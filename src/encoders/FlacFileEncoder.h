#pragma once
#include <FLAC/stream_encoder.h>

#include <vector>

#include "encoders/PcmEncoder.h"

namespace quaverly {

struct FlacOptions {
  int level = 5;        // 0 fastest .. 8 smallest
  bool verify = true;   // every frame decoded again and compared while encoding
};

// A FLAC file through libFLAC: STREAMINFO with the total samples and the
// MD5 of the audio, a seek table (one point every ten seconds) when the
// length is known beforehand, and padding so tags can be added in place.
class FlacFileEncoder : public IPcmEncoder {
 public:
  explicit FlacFileEncoder(FlacOptions options) : options_(options) {}
  ~FlacFileEncoder() override;

  Result Open(const std::string& path, const PcmFormat& format) override;
  Result Write(const int16_t* items, std::size_t frames) override;
  Result Finish() override;

 private:
  Result Failure(const char* what) const;

  FlacOptions options_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  std::vector<FLAC__StreamMetadata*> metadata_;
  std::vector<int32_t> wide_;
  int channels_ = 0;
};

}  // namespace quaverly
