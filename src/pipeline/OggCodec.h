#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Result.h"
#include "tags/OggDecoder.h"
#include "vorbis_api.h"

namespace quaverly {

class CFileConverter;
struct VorbisModule;

// The converter's Vorbis module, taken from its program folder if it has
// none yet; the error says why it cannot be used. A later routine tries again.
Result LoadVorbisModule(CFileConverter& converter);

// One encoding stream of the Vorbis module writing Ogg pages to an open
// file. Closes the stream if Finish() was not reached.
class OggEncoder {
 public:
  OggEncoder(const VorbisModule& module, std::FILE* target) : module_(module), target_(target) {}
  ~OggEncoder();
  OggEncoder(const OggEncoder&) = delete;
  OggEncoder& operator=(const OggEncoder&) = delete;

  // "vbEncOpen"; false when the module refuses the configuration.
  bool Open(const VorbisEncoderConfig& config, const VorbisTagRecord& tags);
  // The output buffer of the announced size; false when out of memory.
  bool AllocateOutput();
  uint32_t chunkItems() const { return chunkItems_; }
  // Encodes `count` interleaved items, in slices of at most the announced
  // chunk, and writes what the module produced. False on an encoder error
  // or a short write.
  bool Encode(const int16_t* items, std::size_t count);
  // "vbEncClose" and its last pages.
  bool Finish();
  // After a failed Encode or Finish: the pages could not be written.
  bool writeFailed() const { return writeFailed_; }

 private:
  bool WriteOutput(uint32_t bytes);

  const VorbisModule& module_;
  std::FILE* target_;
  HVB_STREAM stream_ = 0;
  bool open_ = false;
  bool writeFailed_ = false;
  uint32_t chunkItems_ = 0;
  uint32_t bufferSize_ = 0;
  std::vector<uint8_t> output_;
};

// The tag record with the given texts (each may be null).
VorbisTagRecord MakeOggTagRecord(const char* artist = nullptr, const char* album = nullptr,
                                 const char* title = nullptr, const char* comment = nullptr);

}  // namespace quaverly
