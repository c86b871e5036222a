#pragma once
#include <cstdint>

#include "cd/CDInfo.h"

namespace quaverly::test {

// One entry of a disc's table of contents, the texts and credits left empty.
inline cd::CDInfoTrack TocEntry(uint8_t flags, uint8_t number, int32_t start) {
  cd::CDInfoTrack entry;
  entry.flags = flags;
  entry.trackNumber = number;
  entry.startSector = start;
  return entry;
}

}  // namespace quaverly::test
