#pragma once
#include <cstdint>
#include <string>

#include "vorbis_api.h"

namespace quaverly {

struct VorbisModule;

// One decoding of an Ogg file through the Vorbis module. Closes the decoder
// if Close() was not reached.
class OggDecoder {
 public:
  explicit OggDecoder(const VorbisModule& module) : module_(module) { record_.dwConfig = VB_CONFIG_DECODER; }
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  // "vbDecOpen"; false on failure.
  bool Open(const std::string& path);
  uint32_t sampleRate() const { return record_.dwSampleRate; }
  uint32_t channels() const { return record_.dwChannels; }
  uint32_t bufferSize() const { return record_.dwBufferSize; }
  const VorbisDecoderRecord& record() const { return record_; }
  // The comment blocks; owned by the decoder and gone after Close().
  const VorbisCommentList* comments() const { return comments_; }
  // The next block into `buffer` (bufferSize() bytes); false at the end of
  // the stream, and also on any other result, which can only end it.
  bool Read(uint8_t* buffer, uint32_t* bytes);
  // position × 100 / total, truncated; -1 while the total is unknown (0).
  int Percent() const;
  double ExactPercent() const;
  // "vbDecClose"; false when it reports a failure.
  bool Close();

 private:
  const VorbisModule& module_;
  alignas(8) VorbisDecoderRecord record_{};
  const VorbisCommentList* comments_ = nullptr;
  bool open_ = false;
};

}  // namespace quaverly
