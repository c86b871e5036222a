/*
 * Writes a test disc image as raw audio plus a cue sheet describing it. Both parts walk the same
 * track list and count sectors from 0 across all tracks, so the sheet's times match the audio's
 * layout.
 */
#include "support/GappedDisc.h"

#include <cstdio>
#include <fstream>

#include "support/TempDir.h"

namespace quaverly::test {
namespace {

constexpr int kSector = 2352;

std::string Msf(int32_t sectors) {
  char text[16];
  // 75 sectors make a second and 4,500 a minute: 4,650 gives 01:02:00.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
  return text;
}

}  // namespace

std::vector<uint8_t> GappedDiscAudio(const std::vector<GappedTrack>& tracks) {
  std::vector<uint8_t> audio;
  int32_t sector = 0;
  for (const GappedTrack& t : tracks) {
    // The sector count runs on across tracks. Pattern bytes lie in 1..251, so a zero occurs only
    // in a silent pregap.
    for (int32_t i = 0; i < t.pregap + t.length; ++i, ++sector)
      for (int j = 0; j < kSector; ++j)
        audio.push_back(t.silentPregap && i < t.pregap ? 0 : static_cast<uint8_t>((sector * 31 + j * 7 + 1) % 251 + 1));
  }
  return audio;
}

void WriteGappedDisc(const std::filesystem::path& cue, const std::vector<GappedTrack>& tracks,
                     const std::string& catalog) {
  const auto bin = std::filesystem::path(cue).replace_extension(".bin");
  const std::vector<uint8_t> audio = GappedDiscAudio(tracks);
  // The temporary stream closes the file at the end of this statement.
  std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(audio.data()),
                                             static_cast<std::streamsize>(audio.size()));
  std::string sheet;
  if (!catalog.empty()) sheet += "CATALOG " + catalog + "\n";
  sheet += "FILE \"" + bin.filename().string() + "\" BINARY\n";
  int32_t at = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const GappedTrack& t = tracks[i];
    char number[8];
    // Wraps after 99 to stay at two digits.
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(i % 99) + 1);
    sheet += std::string("  TRACK ") + number + " AUDIO\n";
    if (t.preemphasis) sheet += "    FLAGS PRE\n";
    if (!t.isrc.empty()) sheet += "    ISRC " + t.isrc + "\n";
    // With a pregap of 150 and a length of 300, index 0 is 00:00:00, index 1 is 00:02:00 and the
    // next track starts at 00:06:00.
    if (t.pregap > 0) sheet += "    INDEX 00 " + Msf(at) + "\n";
    at += t.pregap;
    sheet += "    INDEX 01 " + Msf(at) + "\n";
    at += t.length;
  }
  WriteTextFile(cue, sheet);
}

}  // namespace quaverly::test
