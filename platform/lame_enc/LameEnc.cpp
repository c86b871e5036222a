// The six C entry points of lame_enc.so over libmp3lame.
#include <lame/lame.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "StreamSettings.h"
#include "VbrHeader.h"
#include "lame_enc_api.h"

namespace quaverly::lame_enc {
namespace {

struct LameDeleter {
  void operator()(lame_global_flags* g) const { lame_close(g); }
};

// One encoder behind a handle. chunkItems counts samples over all channels, while left and right
// hold one frame's samples per channel. They are sized once at init, so EncodeChunk allocates
// nothing itself.
struct Stream {
  std::unique_ptr<lame_global_flags, LameDeleter> gfp;
  int channels = 2;
  uint32_t chunkItems = 0;
  uint32_t outSize = 0;
  std::vector<short> left, right;
  std::vector<uint8_t> tagFrame;  // filled by the flush when a header was asked for
};

// Open streams: a handle is accepted only while it is in here.
std::mutex gStreamsMutex;
std::unordered_set<Stream*> gStreams;

// The tag frame of the last stream this thread closed, for beWriteVBRHeader
// (which is only told a file name).
thread_local std::vector<uint8_t> tLastTagFrame;

// The handle is only compared with the set's members, so a value that is not in there gives
// nullptr without being followed.
Stream* Find(HBE_STREAM handle) {
  auto* s = reinterpret_cast<Stream*>(handle);
  std::lock_guard lock(gStreamsMutex);
  return gStreams.count(s) ? s : nullptr;
}

// Builds the stream in a local owner and registers it last, so each early return frees the encoder
// too.
BE_ERR InitStream(const LameConfig* config, uint32_t* chunk, uint32_t* outSize, HBE_STREAM* handle) {
  if (!config || !chunk || !outSize || !handle) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // The record may sit anywhere: read it through a copy.
  LameConfig c{};
  // Only the 12 bytes before dwSampleRate are read at first: kind, version and size must fit
  // before the full 331 bytes are copied.
  std::memcpy(&c, config, offsetof(LameConfig, dwSampleRate));
  if (c.dwConfig != BE_CONFIG_LAME) return BE_ERR_INVALID_FORMAT;
  if (c.dwStructVersion < 1 || c.dwStructSize < sizeof(LameConfig)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  std::memcpy(&c, config, sizeof c);

  auto s = std::make_unique<Stream>();
  s->gfp.reset(lame_init());
  if (!s->gfp) return BE_ERR_NO_MORE_HANDLES;
  if (const BE_ERR e = ApplyConfig(c, s->gfp.get(), s->channels); e != BE_ERR_SUCCESSFUL) return e;
  if (lame_init_params(s->gfp.get()) < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;

  // At MPEG-1 rates a frame is 1152 samples per channel, so stereo gives chunkItems 2304 and
  // outSize 1440 + 7200 = 8640. This must follow lame_init_params, which settles the output rate
  // and with it the frame size.
  const auto frame = static_cast<uint32_t>(lame_get_framesize(s->gfp.get()));
  s->chunkItems = frame * static_cast<uint32_t>(s->channels);
  // Worst case the encoder documents for one call: 1.25 x samples + 7,200.
  s->outSize = frame * 5 / 4 + 7200;
  s->left.resize(frame);
  s->right.resize(frame);
  *chunk = s->chunkItems;
  *outSize = s->outSize;
  std::lock_guard lock(gStreamsMutex);
  // Insert comes before release: if the set cannot grow, s still owns the stream and frees it, and
  // beInitStream turns the exception into an error code.
  gStreams.insert(s.get());
  *handle = reinterpret_cast<HBE_STREAM>(s.release());
  return BE_ERR_SUCCESSFUL;
}

// Takes interleaved items, one chunk at most; shorter calls are accepted. output must have room
// for the outSize that InitStream reported, since that is the limit LAME is given. Zero bytes out
// is a success: the encoder holds samples back until it can fill a frame.
BE_ERR EncodeChunk(HBE_STREAM handle, uint32_t items, const int16_t* input, uint8_t* output, uint32_t* outBytes) {
  Stream* s = Find(handle);
  if (!s) return BE_ERR_INVALID_HANDLE;
  if (!outBytes || !output || (items && !input)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outBytes = 0;
  // The first test keeps the split below within left and right; the second refuses half a frame,
  // such as 2303 items in stereo.
  if (items > s->chunkItems || items % static_cast<uint32_t>(s->channels)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  const uint32_t frames = items / static_cast<uint32_t>(s->channels);
  if (s->channels == 1) {
    std::memcpy(s->left.data(), input, frames * sizeof(short));
  } else {
    for (uint32_t i = 0; i < frames; ++i) {
      s->left[i] = input[2 * i];
      s->right[i] = input[2 * i + 1];
    }
  }
  // With one input channel LAME reads left alone, so right may stay unfilled.
  const int n = lame_encode_buffer(s->gfp.get(), s->left.data(), s->right.data(), static_cast<int>(frames), output,
                                   static_cast<int>(s->outSize));
  if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
  *outBytes = static_cast<uint32_t>(n);
  return BE_ERR_SUCCESSFUL;
}

// Drains what the encoder still holds, then fetches the final header frame. The stream stays
// registered: CloseStream must follow to free it and pass the frame on.
BE_ERR DeinitStream(HBE_STREAM handle, uint8_t* output, uint32_t* outBytes) {
  Stream* s = Find(handle);
  if (!s) return BE_ERR_INVALID_HANDLE;
  if (!output || !outBytes) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *outBytes = 0;
  const int n = lame_encode_flush(s->gfp.get(), output, static_cast<int>(s->outSize));
  if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
  *outBytes = static_cast<uint32_t>(n);
  if (lame_get_bWriteVbrTag(s->gfp.get())) {
    // The first call has no buffer and only asks for the size; the second fills it. Both come
    // after the flush because the frame describes the finished stream.
    const size_t size = lame_get_lametag_frame(s->gfp.get(), nullptr, 0);
    s->tagFrame.resize(size);
    if (size == 0 || lame_get_lametag_frame(s->gfp.get(), s->tagFrame.data(), size) != size) s->tagFrame.clear();
  }
  return BE_ERR_SUCCESSFUL;
}

// Unregisters the stream before destroying it, so the handle is refused from then on. Without an
// earlier DeinitStream, samples still inside the encoder are dropped.
BE_ERR CloseStream(HBE_STREAM handle) {
  Stream* s = Find(handle);
  if (!s) return BE_ERR_INVALID_HANDLE;
  {
    std::lock_guard lock(gStreamsMutex);
    gStreams.erase(s);
  }
  std::unique_ptr<Stream> owned(s);
  // Replaces the previous frame even with an empty one, so beWriteVBRHeader cannot write a frame
  // left by an earlier stream.
  tLastTagFrame = std::move(owned->tagFrame);
  return BE_ERR_SUCCESSFUL;
}

// "Mmm dd yyyy" of the build into day, month and year.
void BuildDate(LameVersion& v) {
  // Month m starts at 3 * m: "Mar" sits at 6, so m is 2 and byMonth 3. A one-digit day is padded
  // with a blank, which atoi skips.
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(date, kMonths + 3 * m, 3) == 0) v.byMonth = static_cast<uint8_t>(m + 1);
  v.byDay = static_cast<uint8_t>(std::atoi(date + 4));
  v.wYear = static_cast<uint16_t>(std::atoi(date + 7));
}

}  // namespace
}  // namespace quaverly::lame_enc

using namespace quaverly::lame_enc;

#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))

LAME_ENC_EXPORT BE_ERR beInitStream(LameConfig* config, uint32_t* samplesPerChunk, uint32_t* outBufferSize,
                                    HBE_STREAM* stream) {
  try {
    return InitStream(config, samplesPerChunk, outBufferSize, stream);
  } catch (const std::bad_alloc&) {
    return BE_ERR_NO_MORE_HANDLES;
  }
}

LAME_ENC_EXPORT BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t samples, const int16_t* input, uint8_t* output,
                                     uint32_t* outBytes) {
  return EncodeChunk(stream, samples, input, output, outBytes);
}

LAME_ENC_EXPORT BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* outBytes) {
  try {
    return DeinitStream(stream, output, outBytes);
  } catch (const std::bad_alloc&) {
    return BE_ERR_BUFFER_TOO_SMALL;
  }
}

LAME_ENC_EXPORT BE_ERR beCloseStream(HBE_STREAM stream) { return CloseStream(stream); }

LAME_ENC_EXPORT void beVersion(LameVersion* version) {
  if (!version) return;
  // Zeroing first also ends zHomepage, as strncpy below fills at most 128 of its 129 bytes.
  std::memset(version, 0, sizeof *version);
  lame_version_t lame{};
  get_lame_version_numerical(&lame);
  version->byDLLMajorVersion = 1;
  version->byDLLMinorVersion = 32;
  version->byMajorVersion = static_cast<uint8_t>(lame.major);
  version->byMinorVersion = static_cast<uint8_t>(lame.minor);
  version->byAlphaLevel = static_cast<uint8_t>(lame.alpha);
  version->byBetaLevel = static_cast<uint8_t>(lame.beta);
  BuildDate(*version);
  std::strncpy(version->zHomepage, get_lame_url(), sizeof version->zHomepage - 1);
}

// Must run on the thread that closed the stream, because the frame is thread-local. Success clears
// the frame; a failure keeps it for another try.
LAME_ENC_EXPORT BE_ERR beWriteVBRHeader(const char* mp3FileName) {
  try {
    if (tLastTagFrame.empty()) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const BE_ERR e = WriteTagFrame(mp3FileName, tLastTagFrame);
    if (e == BE_ERR_SUCCESSFUL) tLastTagFrame.clear();
    return e;
  } catch (const std::bad_alloc&) {
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  }
}
