// The module's C entry points. Nothing may throw across them: every call is
// wrapped and a failure becomes a result code.
#include <cstdio>
#include <cstring>
#include <memory>

#include "VorbisDecoder.h"
#include "VorbisEncoder.h"
#include "vorbis_api.h"

// C linkage keeps the names unmangled, so they can be looked up by name, and default visibility
// exports them even from a library built with hidden symbols.
#define VB_EXPORT extern "C" __attribute__((visibility("default")))

using quaverly::vorbismodule::DecoderStream;
using quaverly::vorbismodule::EncoderStream;

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFailed = 1;

// Calls the lambda and passes its result code through; whatever it throws, such as a failed
// allocation, comes back as kFailed.
template <typename Fn>
uint32_t Guarded(Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    return kFailed;
  }
}

EncoderStream* Encoder(HVB_STREAM stream) { return reinterpret_cast<EncoderStream*>(stream); }

DecoderStream* Decoder(const VorbisDecoderRecord* record) {
  // The record is packed, so the 64-bit handle is read into a local before it is narrowed to
  // pointer size. A zero handle gives a null pointer, which callers test for.
  const uint64_t handle = record->hStream;  // packed field: copied first
  return reinterpret_cast<DecoderStream*>(static_cast<uintptr_t>(handle));
}

}  // namespace

VB_EXPORT uint32_t vbEncOpen(const VorbisEncoderConfig* config, const VorbisTagRecord* tags, uint32_t* itemsPerChunk,
                             uint32_t* outputBufferSize, HVB_STREAM* stream) {
  return Guarded([&] {
    // The tags are not checked here, as they are passed on as a pointer; the configuration is
    // dereferenced, so it must exist. The out parameters are written only once the encoder has
    // opened.
    if (!config || !itemsPerChunk || !outputBufferSize || !stream) return kFailed;
    std::unique_ptr<EncoderStream> encoder = EncoderStream::Open(*config, tags);
    if (!encoder) return kFailed;
    *itemsPerChunk = encoder->chunkItems();
    *outputBufferSize = encoder->bufferSize();
    // Owned by the caller's handle until vbEncClose.
    *stream = reinterpret_cast<HVB_STREAM>(encoder.release());
    return kOk;
  });
}

VB_EXPORT uint32_t vbEncWrite(HVB_STREAM stream, uint32_t itemCount, const int16_t* items, uint8_t* output,
                              uint32_t* bytesProduced) {
  return Guarded([&] {
    if (!stream || !bytesProduced) return kFailed;
    return Encoder(stream)->Write(items, itemCount, output, bytesProduced) ? kOk : kFailed;
  });
}

// Takes the handle back for good: the encoder is destroyed on return even if Finish fails or
// throws, so the handle must not be used again after any result.
VB_EXPORT uint32_t vbEncClose(HVB_STREAM stream, uint8_t* output, uint32_t* bytesProduced) {
  return Guarded([&] {
    if (!stream) return kFailed;
    std::unique_ptr<EncoderStream> encoder(Encoder(stream));
    uint32_t produced = 0;
    const bool ok = encoder->Finish(output, &produced);
    if (bytesProduced) *bytesProduced = produced;
    // Without a place for the byte count the caller cannot know how much of the output is valid,
    // so that counts as a failure although the stream is closed.
    return ok && bytesProduced ? kOk : kFailed;
  });
}

VB_EXPORT void vbVersion(VorbisVersion* version) {
  if (!version) return;
  // Clears the whole record so that the bytes after the text are zero; snprintf then cuts the text
  // to the field and terminates it.
  std::memset(version, 0, sizeof *version);
  std::snprintf(reinterpret_cast<char*>(version->btData), sizeof version->btData, "Quaverly Vorbis module 1.0 (%s)",
                vorbis_version_string());
}

VB_EXPORT uint32_t vbDecOpen(VorbisDecoderRecord* record, const VorbisCommentList** comments, const char* path) {
  return Guarded([&] {
    if (!record || !comments) return kFailed;
    const uint32_t kind = record->dwConfig;
    if (kind != VB_CONFIG_DECODER) return kFailed;
    std::unique_ptr<DecoderStream> decoder = DecoderStream::Open(path);
    if (!decoder) return kFailed;
    // The record is filled while the decoder is still owned here, and the handle is stored last.
    // The comment list belongs to the decoder and goes away with it.
    decoder->Describe(*record);
    *comments = decoder->comments();
    record->hStream = reinterpret_cast<uintptr_t>(decoder.release());
    return kOk;
  });
}

VB_EXPORT uint32_t vbDecRead(VorbisDecoderRecord* record, uint8_t* buffer, uint32_t* bytes) {
  // The return type is spelled out because the end-of-stream macro is an int and kOk is unsigned,
  // which would defeat deduction.
  return Guarded([&]() -> uint32_t {
    // Missing arguments or a closed record read as the end of the stream, so a loop waiting for
    // that code stops.
    if (!record || !buffer || !bytes || !Decoder(record)) return VB_DEC_END_OF_STREAM;
    DecoderStream* decoder = Decoder(record);
    const bool more = decoder->Read(buffer, bytes);
    record->dwPositionMs = decoder->positionMs();
    return more ? kOk : VB_DEC_END_OF_STREAM;
  });
}

VB_EXPORT uint32_t vbDecClose(VorbisDecoderRecord* record) {
  return Guarded([&] {
    if (!record || !Decoder(record)) return kFailed;
    std::unique_ptr<DecoderStream> decoder(Decoder(record));
    // With the handle zeroed, a second close returns kFailed and a later read reports the end
    // instead of reaching the deleted decoder.
    record->hStream = 0;
    return kOk;
  });
}
