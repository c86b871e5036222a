#include "tags/MediaFileInfo.h"

#include <cstdio>

#include "common/AppPaths.h"
#include "tags/InstalledMediaInfoReader.h"
#include "tags/MediaInfoReader.h"

namespace quaverly {
namespace {

// The application's reader; without one (a test), a reader for this call.
template <class Read>
void WithReader(Read read) {
  if (const MediaInfoReader* installed = CurrentMediaInfoReader()) return read(*installed);
  read(MediaInfoReader(ExecutableDir()));
}

}  // namespace

std::string FormatDurationText(int64_t length100ns) {
  int64_t s = length100ns / 10000000;
  // A short sound is not nothing: under a second shows as one.
  if (s == 0 && length100ns > 0) s = 1;
  char text[64];
  std::snprintf(text, sizeof text, "%2lld:%2lld:%2lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60));
  for (char* c = text; *c; ++c)
    if (*c == ' ') *c = '0';
  return text;
}

void ReadMediaFileInfo(const std::string& path, MediaFileInfo& info) {
  WithReader([&](const MediaInfoReader& reader) { reader.Read(path, info); });
}

void ReadEditorTags(const std::string& path, MediaFileInfo& info) {
  WithReader([&](const MediaInfoReader& reader) { reader.ReadEditorTags(path, info); });
}

}  // namespace quaverly
