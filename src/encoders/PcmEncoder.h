#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Result.h"

namespace quaverly {

// The PCM an encoder is given: interleaved 16-bit items.
struct PcmFormat {
  int sampleRate = 44100;
  int channels = 2;
  // The exact length when the source knows it, 0 otherwise; a FLAC file
  // gets a seek table only when it is known.
  int64_t totalFrames = 0;
};

// An encoder that writes one file from PCM blocks. Open, any number of
// Write calls, then Finish; a file that was not finished is incomplete
// and the caller drops it.
class IPcmEncoder {
 public:
  virtual ~IPcmEncoder() = default;
  virtual Result Open(const std::string& path, const PcmFormat& format) = 0;
  virtual Result Write(const int16_t* items, std::size_t frames) = 0;
  virtual Result Finish() = 0;
};

}  // namespace quaverly
