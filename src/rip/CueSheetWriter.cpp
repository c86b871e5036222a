/*
 * Turns the sector layout of a disc and the sector ranges of its ripped files into cue sheet text.
 * SheetOfDisc collects the texts and track positions, and WriteRipCueSheet later joins them with
 * the files of the finished tasks and replaces the sheet on disk. CueSheetText does the matching
 * between them: it lists the index points of the tracks, then walks the files and prints each
 * point under the file that holds its sector.
 */
#include "rip/CueSheetWriter.h"

#include <algorithm>
#include <cstdio>

#include "cd/CDInfo.h"
#include "cd/DiscLayout.h"
#include "common/FileWrite.h"

namespace quaverly::rip {
namespace {

// CD audio has 75 sectors per second, and a cue sheet calls them frames.
constexpr int kFramesPerSecond = 75;

// Minutes, seconds and frames of a sector count: 4660 gives 4660 / 4500 = 1, 62 % 60 = 2 and 4660
// % 75 = 10, so "01:02:10".
std::string Msf(int32_t sectors) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / (60 * kFramesPerSecond),
                sectors / kFramesPerSecond % 60, sectors % kFramesPerSecond);
  return text;
}

// A sheet string cannot hold a double quote or a line break.
std::string Quoted(std::string text) {
  std::replace(text.begin(), text.end(), '"', '\'');
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return "\"" + text + "\"";
}

// The extension is compared in lower case; whatever is not ".mp3" is declared as WAVE.
std::string FileType(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension == ".mp3" ? "MP3" : "WAVE";
}

// Both ends of a range count as held. The pointer leads into `files`, and is null when the sector
// was not ripped.
const CueFile* FileHolding(const std::vector<CueFile>& files, int32_t sector) {
  const auto f = std::find_if(files.begin(), files.end(), [&](const CueFile& x) { return x.first <= sector && sector <= x.last; });
  return f == files.end() ? nullptr : &*f;
}

}  // namespace

std::string CueSheetText(const CueDisc& disc, const std::vector<CueTrack>& tracks, const std::vector<CueFile>& files,
                         const std::filesystem::path& sheetFolder) {
  std::string sheet;
  if (!disc.discId.empty()) sheet += "REM DISCID " + disc.discId + "\n";
  if (!disc.comment.empty()) sheet += "REM COMMENT " + Quoted(disc.comment) + "\n";
  if (!disc.catalog.empty()) sheet += "CATALOG " + disc.catalog + "\n";
  if (!disc.performer.empty()) sheet += "PERFORMER " + Quoted(disc.performer) + "\n";
  if (!disc.title.empty()) sheet += "TITLE " + Quoted(disc.title) + "\n";

  struct Point {
    const CueTrack* track;
    int index;
    int32_t sector;
  };
  // Index 0 stands directly before index 1 of its track; the loop below relies on this order to
  // print the header ahead of both.
  std::vector<Point> points;
  for (const CueTrack& t : tracks) {
    if (!FileHolding(files, t.start)) continue;
    if (t.pregap > 0) points.push_back({&t, 0, t.start - t.pregap});
    points.push_back({&t, 1, t.start});
  }
  // The track whose header was printed last. With files 0..9999 and 10000 onwards, a track
  // starting at 10000 with a pregap of 150 gets its header and INDEX 00 02:11:25 (sector 9850) in
  // the first file. The second file then prints just INDEX 01 00:00:00, as the track is still
  // current.
  const CueTrack* current = nullptr;
  auto header = [&](const CueTrack& t, int32_t unheldPregap) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", t.number);
    sheet += std::string("  TRACK ") + number + " AUDIO\n";
    if (!t.title.empty()) sheet += "    TITLE " + Quoted(t.title) + "\n";
    if (!t.performer.empty()) sheet += "    PERFORMER " + Quoted(t.performer) + "\n";
    if (t.preemphasis) sheet += "    FLAGS PRE\n";
    if (!t.isrc.empty()) sheet += "    ISRC " + t.isrc + "\n";
    if (unheldPregap > 0) sheet += "    PREGAP " + Msf(unheldPregap) + "\n";
    current = &t;
  };
  for (const CueFile& file : files) {
    sheet += "FILE " + Quoted(file.path.lexically_relative(sheetFolder).generic_string()) + " " + FileType(file.path) + "\n";
    for (const Point& p : points) {
      if (p.sector < file.first || p.sector > file.last) {
        // Index 0 outside every file: the silence before index 1 is not ripped.
        if (p.index == 0 && p.track->start >= file.first && p.track->start <= file.last && !FileHolding(files, p.sector))
          header(*p.track, p.track->pregap);
        continue;
      }
      if (p.track != current) header(*p.track, 0);
      // Times count from the start of the file, not of the disc.
      sheet += "    INDEX " + std::string(p.index ? "01 " : "00 ") + Msf(p.sector - file.first) + "\n";
    }
  }
  return sheet;
}

RipSheet SheetOfDisc(const cd::CDInfo& disc, const cd::DiscLayout& layout) {
  RipSheet sheet;
  char id[16];
  std::snprintf(id, sizeof id, "%08x", disc.discId);
  sheet.disc = {id, layout.mcn, disc.artist, disc.title, "Quaverly " QUAVERLY_VERSION};
  for (int i = 0; i < disc.trackCount && i < cd::CDInfo::kMaxEntries - 1; ++i) {
    const int number = disc.tracks[i].trackNumber;
    if (!disc.IsAudioTrack(number)) continue;
    CueTrack track;
    track.number = number;
    track.start = disc.tracks[i].startSector;
    track.title = disc.tracks[i].title;
    track.performer = disc.artist;
    if (i == 0) track.pregap = track.start;  // the table of contents tells this one
    if (const cd::TrackLayout* t = layout.Track(number)) {
      // Limited to 0..start, so index 0 cannot fall before sector 0: a pregap of 200 at start 182
      // becomes 182.
      track.pregap = std::clamp(t->pregap.value_or(0), 0, track.start);
      track.isrc = t->isrc;
      track.preemphasis = t->preemphasis;
    }
    sheet.tracks.push_back(std::move(track));
  }
  return sheet;
}

Result WriteRipCueSheet(const std::filesystem::path& path, const RipSheet& sheet, const std::vector<RipTask>& tasks) {
  std::vector<CueFile> files;
  for (const RipTask& task : tasks) files.push_back({task.targetPath, task.startSector, task.endSector});
  return ReplaceFileContents(path, CueSheetText(sheet.disc, sheet.tracks, files, path.parent_path()));
}

}  // namespace quaverly::rip
