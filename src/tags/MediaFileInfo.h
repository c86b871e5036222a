#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace quaverly {

// Format values and tags of one media file, as the file list, the tag
// editors and the tag transfer exchange them. A plain 1,588-byte value;
// texts are UTF-8, NUL-terminated and cut on a character boundary.
struct MediaFileInfo {
  char type[8];           // "wav", "wma", "mp3", "ogg"
  char duration[16];      // "hh:mm:ss", empty when no length was read
  int32_t bitrate;        // kbit/s
  int32_t channels;
  int32_t sampleRate;     // Hz
  int32_t bitsPerSample;
  int32_t isProtected;    // non-zero for protected content
  char title[256];
  char author[256];
  char album[256];
  char track[256];
  char year[8];
  char genre[256];
  char description[256];
};
static_assert(sizeof(MediaFileInfo) == 1588);
static_assert(offsetof(MediaFileInfo, bitrate) == 24 && offsetof(MediaFileInfo, title) == 44 &&
              offsetof(MediaFileInfo, author) == 300 && offsetof(MediaFileInfo, album) == 556 &&
              offsetof(MediaFileInfo, track) == 812 && offsetof(MediaFileInfo, year) == 1068 &&
              offsetof(MediaFileInfo, genre) == 1076 && offsetof(MediaFileInfo, description) == 1332);

// "hh:mm:ss" of a length in 100-ns units (hours may take more digits).
std::string FormatDurationText(int64_t length100ns);

// Fills `info` for a WAV, WMA, MP3 or Ogg file. Never fails: what cannot be
// read stays empty or zero. Uses one process-wide MediaInfoReader over the
// running program's folder; safe to call from several threads.
void ReadMediaFileInfo(const std::string& path, MediaFileInfo& info);

// The tag editor's reading (tags only) with the same reader.
void ReadEditorTags(const std::string& path, MediaFileInfo& info);

}  // namespace quaverly
