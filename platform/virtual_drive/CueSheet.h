#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quaverly::vdrive {

// CD-Text fields a sheet gives for the disc or for one track.
struct CdText {
  std::string title;
  std::string performer;
  std::string songwriter;
};

struct CueFile {
  std::string name;  // as written; a "\" is read as a folder separator
  std::string type;  // BINARY, WAVE, ... in upper case
  int line = 0;
};

struct CueIndex {
  int number = 0;        // 0..99
  int32_t position = 0;  // sectors from the start of its file
  std::size_t file = 0;  // index into CueSheet::files
  int line = 0;
};

struct CueTrack {
  int number = 0;
  std::string mode;  // AUDIO, MODE1/2352, ... in upper case
  bool audio = true;
  int session = 1;   // from "REM SESSION nn"
  int line = 0;
  int32_t pregap = 0;   // PREGAP: silence the files do not hold, before the first index
  int32_t postgap = 0;  // POSTGAP: silence after the track's data
  std::vector<CueIndex> indexes;  // in sheet order, numbers increasing
  std::string isrc;
  bool preemphasis = false;  // FLAGS PRE
  bool copyPermitted = false;  // FLAGS DCP
  bool fourChannel = false;  // FLAGS 4CH
  CdText text;
};

// What a CUE sheet says, before any file is looked at.
struct CueSheet {
  std::string catalog;  // CATALOG: the media catalogue number, 13 digits
  CdText text;          // TITLE, PERFORMER, SONGWRITER before the first track
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
};

// Reads the text of a sheet. An error names the sheet and the line
// ("disc.cue:12: reason"); nothing is printed.
ResultOf<CueSheet> ParseCueSheet(std::string_view text, const std::string& sheetName);

// "mm:ss:ff" -> sectors; -1 when malformed.
int32_t ParseCueTime(std::string_view text);

}  // namespace quaverly::vdrive
