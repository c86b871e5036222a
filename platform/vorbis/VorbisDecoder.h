#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "ChannelOrder.h"
#include "ModuleDebug.h"
#include "vorbis_api.h"

namespace quaverly::vorbismodule {

// One Ogg Vorbis file being decoded to 16-bit little-endian PCM.
class DecoderStream {
 public:
  // Null when the file is not a readable Ogg Vorbis stream.
  static std::unique_ptr<DecoderStream> Open(const char* path);
  ~DecoderStream();
  DecoderStream(const DecoderStream&) = delete;
  DecoderStream& operator=(const DecoderStream&) = delete;

  // Fills the format fields of the decoder record.
  void Describe(VorbisDecoderRecord& record);
  // The comment list: one entry per comment block (link) of the file.
  const VorbisCommentList* comments() const {
    return reinterpret_cast<const VorbisCommentList*>(commentList_.data());
  }
  // Whole frames into `buffer` (of the announced size); false at the end.
  bool Read(uint8_t* buffer, uint32_t* bytes);
  uint32_t positionMs();

 private:
  DecoderStream() = default;
  void BuildCommentList();

  ModuleLog log_;
  OggVorbis_File file_{};
  bool open_ = false;
  bool ended_ = false;
  int channels_ = 0;
  long rate_ = 0;
  uint32_t blockBytes_ = 0;
  ChannelOrder order_{0};
  std::vector<uint8_t> commentList_;
};

}  // namespace quaverly::vorbismodule
