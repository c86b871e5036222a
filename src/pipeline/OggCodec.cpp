/*
 * Encodes 16-bit items to Ogg Vorbis through a module opened from the program folder. A caller
 * runs Open, AllocateOutput, Encode as often as needed and then Finish, because Open supplies the
 * chunk and buffer sizes the later steps use. Each block the module produces goes straight to the
 * target file.
 */
#include "pipeline/OggCodec.h"

#include <algorithm>
#include <new>

#include "pipeline/FileConverter.h"
#include "tags/VorbisModule.h"

namespace quaverly {

Result LoadVorbisModule(CFileConverter& converter) {
  if (converter.vorbis) return Result::Ok();
  ResultOf<std::shared_ptr<const VorbisModule>> vorbis = VorbisModule::Open(converter.programDir);
  if (!vorbis) return vorbis.status();
  converter.vorbis = std::move(vorbis).value();
  return Result::Ok();
}

VorbisTagRecord MakeOggTagRecord(const char* artist, const char* album, const char* title, const char* comment) {
  VorbisTagRecord tags{};
  tags.dwKind = 4;
  tags.dwVersion = 1;
  tags.dwSize = 32;
  // Only the pointers are stored, so the four strings must outlive the record's use.
  tags.artist = artist;
  tags.album = album;
  tags.title = title;
  tags.comment = comment;
  return tags;
}

OggEncoder::~OggEncoder() {
  if (open_) {
    // A null buffer releases the stream without its last pages.
    uint32_t ignored = 0;
    module_.encClose(stream_, nullptr, &ignored);
  }
}

bool OggEncoder::Open(const VorbisEncoderConfig& config, const VorbisTagRecord& tags) {
  if (module_.encOpen(&config, &tags, &chunkItems_, &bufferSize_, &stream_) != 0) return false;
  open_ = true;
  // A chunk of 0 would keep Encode looping forever. The stream is open even then, and the
  // destructor releases it.
  return chunkItems_ > 0;
}

bool OggEncoder::AllocateOutput() {
  try {
    output_.resize(bufferSize_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool OggEncoder::WriteOutput(uint32_t bytes) {
  if (bytes == 0 || std::fwrite(output_.data(), 1, bytes, target_) == bytes) return true;
  writeFailed_ = true;
  return false;
}

bool OggEncoder::Encode(const int16_t* items, std::size_t count) {
  while (count > 0) {
    const auto slice = static_cast<uint32_t>(std::min<std::size_t>(count, chunkItems_));
    uint32_t produced = 0;
    if (module_.encWrite(stream_, slice, items, output_.data(), &produced) != 0) return false;
    // The cap keeps fwrite within the buffer whatever count the module reports.
    if (!WriteOutput(std::min(produced, bufferSize_))) return false;
    items += slice;
    count -= slice;
  }
  return true;
}

bool OggEncoder::Finish() {
  uint32_t produced = 0;
  // Cleared before the close, so the destructor does not release the stream again, even after an
  // error.
  open_ = false;
  if (module_.encClose(stream_, output_.data(), &produced) != 0) return false;
  return WriteOutput(std::min(produced, bufferSize_));
}

}  // namespace quaverly
