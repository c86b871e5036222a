/*
 * Builds the discs and settings that the CDDB tests start from, and lists the files a lookup
 * leaves behind. Everything is placed under the root passed in, so tests do not share a store.
 */
#include "CddbTestSupport.h"

#include <algorithm>

#include "support/TocEntry.h"

namespace quaverly::cddb::test {

cd::CDInfo MakeDisc(const std::vector<int32_t>& starts, int32_t leadOut) {
  cd::CDInfo disc;
  const int n = static_cast<int>(starts.size());
  for (int i = 0; i < n; ++i) disc.tracks[i] = quaverly::test::TocEntry(0x00, static_cast<uint8_t>(i + 1), starts[static_cast<std::size_t>(i)]);
  // The lead-out follows the last track under number 0xAA, the value a CD's table of contents uses
  // for it.
  disc.tracks[n] = quaverly::test::TocEntry(0x00, 0xAA, leadOut);
  disc.trackCount = n;
  // Computed once the tracks and their count are in place.
  disc.volumeId = disc.CalculateVolumeID();
  char text[16];
  std::snprintf(text, sizeof text, "%X", disc.volumeId);
  disc.volumeIdText = text;
  disc.ReadCDInfo();
  return disc;
}

CddbSettings LoopbackSettings(const std::filesystem::path& root, int port, int protocol) {
  CddbSettings s;
  s.iniFile = root / "Brondel.ini";
  s.storePath = root / "LocalCDDB/";
  s.cdPlayerFile = root / "CDPlayer.ini";
  s.keyFile = root / "proxy.key";
  s.emailAddress = "user@example.org";
  s.timeoutSeconds = 5;
  s.sites = {{"127.0.0.1", "loopback", protocol == kHttpProtocol ? "/~cddb/cddb.cgi" : "-", port, protocol, true}};
  return s;
}

std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code overloads do not throw for a missing root; the list is then empty.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); it.increment(ec))
    if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), root).string());
  // Directory order is unspecified, so sorting lets tests compare by index.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quaverly::cddb::test
