// A MusicBrainz "discid" answer read for a disc and filled into its album
// record. The first byte picks the disc's track count and whether the
// answer is read for the disc's own id or as a fuzzy match.
#include <cstdint>
#include <string_view>

#include "cd/CDInfo.h"
#include "musicbrainz/Release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly;
  if (size == 0) return 0;
  cd::CDInfo disc;
  disc.trackCount = 1 + (data[0] & 0x7f) % (cd::CDInfo::kMaxEntries - 1);
  const std::string_view discId = (data[0] & 0x80) ? "49HHV7Eb8UKF3aQiNmu1GR8vKTY-" : "-";
  const std::string_view json(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto answer = musicbrainz::ReadDiscIdAnswer(json, discId, disc.trackCount);
  if (answer)
    for (const musicbrainz::Release& release : answer->releases) musicbrainz::FillDisc(release, disc);
  return 0;
}
