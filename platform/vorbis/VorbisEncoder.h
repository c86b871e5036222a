#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <vorbis/codec.h>

#include "ChannelOrder.h"
#include "ModuleDebug.h"
#include "vorbis_api.h"

namespace quaverly::vorbismodule {

// The rate mode an encoder was set up with, after any correction of the
// requested bit rates.
struct RateMode {
  bool managed = false;  // false: quality mode
  long minBitrate = -1, nominalBitrate = -1, maxBitrate = -1;
  float quality = 0.f;
};

// Sets `vi` up (vorbis_info_init already done) for the requested rates, or
// the nearest mode the encoder can meet; false when no mode exists for the
// channel count and rate.
bool SetUpRateMode(vorbis_info& vi, long channels, long rate, long minBitrate, long nominalBitrate,
                   long maxBitrate, const ModuleLog& log, RateMode* chosen = nullptr);

// Sets `vi` up for a quality as oggenc counts it, in tenths (-10..100,
// clamped); false when the encoder has no such mode for the stream.
bool SetUpQualityMode(vorbis_info& vi, long channels, long rate, int32_t qualityTenths, const ModuleLog& log,
                      RateMode* chosen = nullptr);

// One Ogg Vorbis encoding stream. Pages go into the caller's buffer; no call
// writes more than `bufferSize()` bytes.
class EncoderStream {
 public:
  static std::unique_ptr<EncoderStream> Open(const VorbisEncoderConfig& config, const VorbisTagRecord* tags);
  ~EncoderStream();
  EncoderStream(const EncoderStream&) = delete;
  EncoderStream& operator=(const EncoderStream&) = delete;

  uint32_t chunkItems() const { return chunkItems_; }
  uint32_t bufferSize() const { return bufferSize_; }
  const RateMode& rateMode() const { return rateMode_; }

  // Encodes at most chunkItems() interleaved items; a trailing part of a
  // frame waits for the next call.
  bool Write(const int16_t* items, uint32_t count, uint8_t* output, uint32_t* produced);
  // Ends the stream and delivers the last pages.
  bool Finish(uint8_t* output, uint32_t* produced);

 private:
  EncoderStream() = default;
  bool Init(const VorbisEncoderConfig& config, const VorbisTagRecord* tags);
  void Analyse();
  void Deliver(uint8_t* output, uint32_t* produced);

  ModuleLog log_;
  vorbis_info vi_{};
  vorbis_comment vc_{};
  vorbis_dsp_state vd_{};
  vorbis_block vb_{};
  ogg_stream_state os_{};
  bool infoReady_ = false, dspReady_ = false, blockReady_ = false, oggReady_ = false;
  bool finished_ = false;
  int channels_ = 0;
  ChannelOrder order_{0};
  uint32_t chunkItems_ = 0;
  uint32_t bufferSize_ = 0;
  RateMode rateMode_;
  std::vector<int16_t> partialFrame_;
  std::vector<uint8_t> pending_;  // pages not yet handed out
};

}  // namespace quaverly::vorbismodule
