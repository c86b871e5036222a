#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Result.h"
#include "rip/RipTask.h"

namespace quaverly::cd {
class CDInfo;
struct DiscLayout;
}  // namespace quaverly::cd

namespace quaverly::rip {

struct CueDisc {
  std::string discId;  // "%08x"
  std::string catalog;
  std::string performer;
  std::string title;
  std::string comment;  // the program and its version
};

struct CueTrack {
  int number = 0;
  int32_t start = 0;   // index 1, as LBA
  int32_t pregap = 0;  // sectors of index 0 before `start`
  std::string title;
  std::string performer;
  std::string isrc;
  bool preemphasis = false;
};

// A ripped file and the sectors it holds, first..last inclusive.
struct CueFile {
  std::filesystem::path path;
  int32_t first = 0;
  int32_t last = 0;
};

// The sheet of a rip, files in disc order: every index point is given in
// the file that holds its sector, so a pregap ripped into the previous
// file stands there as INDEX 00; a pregap no file holds (silence not
// ripped) becomes a PREGAP line. Tracks whose start no file holds are left
// out. File names are relative to `sheetFolder`.
std::string CueSheetText(const CueDisc& disc, const std::vector<CueTrack>& tracks, const std::vector<CueFile>& files,
                         const std::filesystem::path& sheetFolder);

// What the sheet of a rip says besides its files: the disc and every
// audio track of it.
struct RipSheet {
  CueDisc disc;
  std::vector<CueTrack> tracks;
};

// The disc's texts and identifiers and its audio tracks with their pregaps
// (track 1's is the audio before it, from sector 0), ISRCs and pre-emphasis.
RipSheet SheetOfDisc(const cd::CDInfo& disc, const cd::DiscLayout& layout);

// Writes the sheet of the ripped `tasks` (in disc order) to `path`.
Result WriteRipCueSheet(const std::filesystem::path& path, const RipSheet& sheet, const std::vector<RipTask>& tasks);

}  // namespace quaverly::rip
