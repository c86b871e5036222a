// A database answer as a server sends it. The disc's ids come from the
// input's first chunk header, so that well-formed chunks reach the reader's
// inner loop and the verdicts over what it read.
#include <cstdint>
#include <cstring>
#include <span>

#include "accuraterip/AccurateRip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaverly::accuraterip;
  DiscIds ids;
  if (size >= 13) {
    ids.audioTracks = data[0];
    std::memcpy(&ids.id1, data + 1, 4);
    std::memcpy(&ids.id2, data + 5, 4);
    std::memcpy(&ids.freedb, data + 9, 4);
  }
  auto pressings = ParseAnswer(std::span(data, size), ids);
  if (!pressings) return 0;
  const DatabaseAnswer answer{LookupOutcome::kFound, std::move(pressings).value(), {}};
  for (int track = 0; track < ids.audioTracks; ++track) {
    const TrackEntry& first = answer.pressings.front().tracks[static_cast<std::size_t>(track)];
    (void)VerdictText(CheckTrack(answer, track, first.crc, first.frame450Crc));
  }
  return 0;
}
