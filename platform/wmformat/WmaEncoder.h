// The WMA file encoder shared by everything that writes WMA: FFmpeg's wmav2
// encoder in an ASF file, with the sample-format, rate and channel
// conversion from a 16-bit PCM input, and the start compensation that lets
// a decoder reproduce the first samples (see WmaEncoder.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

// True for the combinations of bit rate (bit/s), sample rate (Hz) and
// channels that a WMA codec offers. The table is in WmaEncoder.cpp.
bool IsWmaFormatOffered(uint32_t bitsPerSecond, uint32_t sampleRate, uint32_t channels);

struct WmaEncoderFormat {
  uint32_t inputRate = 44100;  // 16-bit interleaved input, 1 or 2 channels
  uint32_t inputChannels = 2;
  uint32_t bitsPerSecond = 128000;
  uint32_t outputRate = 44100;
  uint32_t outputChannels = 2;
};

class WmaFileEncoder {
 public:
  WmaFileEncoder();
  // Without Finish() the file is completed as far as it got, so a broken-off
  // conversion still leaves a playable file.
  ~WmaFileEncoder();
  WmaFileEncoder(const WmaFileEncoder&) = delete;
  WmaFileEncoder& operator=(const WmaFileEncoder&) = delete;

  // Checks the format (NS_E_INVALID_OUTPUT_FORMAT for a combination that is
  // not offered, NS_E_INVALID_INPUT_FORMAT for an input beyond two
  // channels) and creates the file.
  HRESULT Open(const std::string& path, const WmaEncoderFormat& format);
  // Interleaved 16-bit items of the input format; any count, also partial
  // frames.
  HRESULT Write(const int16_t* items, std::size_t count);
  // Encodes what is buffered and completes the file.
  HRESULT Finish();
  bool isOpen() const;
  // Samples per channel of one encoded frame (valid after Open).
  int frameSize() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quaverly::wm
