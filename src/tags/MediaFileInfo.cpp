#include "tags/MediaFileInfo.h"

#include <cstdio>
#include <cstring>
#include <sndfile.h>

#include "common/InputKind.h"
#include "common/Utf8.h"

namespace quaverly {
namespace {

void ReadWav(const std::string& path, MediaFileInfo& info) {
  CopyToField(info.type, sizeof info.type, "wav");
  SF_INFO sf{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sf);
  if (!file) return;
  int bits = 16;
  switch (sf.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: bits = 8; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bits = 32; break;
    case SF_FORMAT_DOUBLE: bits = 64; break;
    default: break;
  }
  info.channels = sf.channels;
  info.sampleRate = sf.samplerate;
  info.bitsPerSample = bits;
  info.bitrate = static_cast<int32_t>(int64_t{sf.channels} * bits * sf.samplerate / 1024);
  if (sf.samplerate > 0) {
    const std::string d = FormatDurationText(static_cast<int64_t>(sf.frames / sf.samplerate) * 10000000);
    CopyToField(info.duration, sizeof info.duration, d);
  }
  sf_close(file);
}

}  // namespace

std::string FormatDurationText(int64_t length100ns) {
  const int64_t s = length100ns / 10000000;
  char text[64];
  std::snprintf(text, sizeof text, "%2lld:%2lld:%2lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
  for (char* c = text; *c; ++c)
    if (*c == ' ') *c = '0';
  return text;
}

void ReadMediaFileInfo(const std::string& path, MediaFileInfo& info) {
  std::memset(&info, 0, sizeof info);
  const std::size_t dot = path.rfind('.');
  CopyToField(info.type, sizeof info.type, dot == std::string::npos ? "" : path.substr(dot + 1));
  switch (ClassifyInput(path)) {
    case kInputWav: ReadWav(path, info); break;
    default: break;  // WMA, MP3 and Ogg readers come with their codec support
  }
}

}  // namespace quaverly
