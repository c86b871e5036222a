// The rip log: one UTF-8 text file per rip beside its tracks, for the user
// to keep and share: the drive, the settings, the disc, each track's
// checksums and proof, and a summary, sealed by a SHA-256 line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rip/TrackProof.h"

namespace quaverly::rip {

// What the rip log says of the rip as a whole; the front end that opened
// the drive fills it.
struct RipLogHeader {
  std::string drive;             // INQUIRY vendor and product
  int32_t readOffset = 0;        // stereo samples
  std::string readOffsetSource;  // where the offset came from; empty: not set
  int32_t rippingMode = 0;       // nRippingMode
  int32_t paranoiaLevel = 0;     // nParanoiaMode
  struct TocEntry {
    int track = 0;
    bool audio = true;
    int32_t start = 0;   // LBA
    int32_t length = 0;  // sectors
    // From the Q sub-channel, when the disc's layout was read: index 0's
    // sectors before the start (nullopt: not found), ISRC, pre-emphasis.
    std::optional<int32_t> pregap;
    std::string isrc;
    bool preemphasis = false;
  };
  std::vector<TocEntry> toc;
  bool layoutRead = false;        // pregap, ISRC and pre-emphasis columns are known
  std::string mcn;                // the disc's catalogue number
  int32_t hiddenSectors = 0;      // audio before track 1
  std::vector<std::string> layoutNotes;  // what the sub-channel could not tell
  uint32_t freedbId = 0;
  std::string accurateRipId;  // the database entry's name; empty when not computed
};

// The text of the log, its SHA-256 line last. `date` is shown as given.
std::string FormatRipLog(const RipLogHeader& header, bool testAndCopy, int retries,
                         const std::vector<TrackRecord>& tracks, std::string_view date);

// "所有音轨均准确抓取", or the tracks that are not proven.
std::string ProofSummary(const std::vector<TrackRecord>& tracks);

}  // namespace quaverly::rip
