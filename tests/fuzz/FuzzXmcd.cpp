// xmcd entries as the local store reads them (bytes to UTF-8, then the
// parser into a disc), written back and parsed once more. The first byte
// picks the disc's track count.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cd/CDInfo.h"
#include "cddb/XmcdEntry.h"
#include "common/DebugLog.h"
#include "tags/Genres.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  if (size == 0) return 0;
  static const ModuleLog log(false);
  GenreTable genres;
  cd::CDInfo disc;
  disc.trackCount = data[0] % cd::CDInfo::kMaxEntries;
  for (int i = 0; i <= disc.trackCount; ++i) disc.tracks[i].startSector = i * 15000;
  disc.discId = disc.CalculateDiscID();
  const std::string text = cddb::EntryTextAsUtf8(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  cddb::ParseEntry(text, disc, genres, log);

  const std::string written = cddb::FormatEntry(disc, genres, "fuzz");
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = std::min(written.find('\n', at), written.size());
    if (end - at > cddb::kMaxKeyLine) {
      std::fprintf(stderr, "entry line of %zu bytes: %s\n", end - at, written.substr(at, end - at).c_str());
      std::abort();
    }
    at = end + 1;
  }
  cd::CDInfo again;
  again.trackCount = disc.trackCount;
  for (int i = 0; i <= disc.trackCount; ++i) again.tracks[i].startSector = disc.tracks[i].startSector;
  cddb::ParseEntry(written, again, genres, log);
  return 0;
}
