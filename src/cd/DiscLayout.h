#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"

namespace quaverly::cd {

class CDInfo;
class Drive;

struct TrackLayout {
  int track = 0;
  bool data = false;
  // Sectors of index 0 before the track's start; nullopt when they could
  // not be found.
  std::optional<int32_t> pregap;
  std::string isrc;
  bool preemphasis = false;
};

// What the table of contents does not tell: pregaps, ISRCs, pre-emphasis
// and the catalogue number, from the Q sub-channel.
struct DiscLayout {
  std::string mcn;
  std::vector<TrackLayout> tracks;  // one per track of the table of contents
  // Audio before track 1's start (from sector 0): the hidden first track.
  int32_t hiddenSectors = 0;
  bool subChannel = false;          // the drive read the Q sub-channel
  std::vector<std::string> notes;   // for the log: what could not be found

  const TrackLayout* Track(int number) const;
};

// Reads the layout of the disc whose table of contents `disc` holds.
// A drive without sub-channel reads leaves the pregaps unknown (said in
// the notes); pre-emphasis then comes from the table of contents alone.
DiscLayout ReadDiscLayout(Drive& drive, const CDInfo& disc);

// Whether sectors 0..sectors-1 hold anything but digital silence; an error
// when they could not be read.
ResultOf<bool> HiddenTrackHoldsAudio(Drive& drive, int32_t sectors);

}  // namespace quaverly::cd
