/*
 * Copies a disc's album texts to and from an INI file, with volumeIdText as the section name. Both
 * directions load the file first and bound the titles by TrackCount; only the writer saves it
 * back.
 */
#include "cddb/CDPlayerFile.h"

#include <algorithm>

#include "cd/CDInfo.h"
#include "common/PrivateProfile.h"

namespace quaverly::cddb {
namespace {

// Bounds the title loops whatever trackCount holds: a negative count becomes 0.
int TrackCount(const cd::CDInfo& disc) { return std::clamp(disc.trackCount, 0, cd::CDInfo::kMaxEntries - 1); }

}  // namespace

Result WriteCDPlayerEntry(const std::filesystem::path& file, const cd::CDInfo& disc) {
  PrivateProfile ini = PrivateProfile::Load(file);
  const std::string& section = disc.volumeIdText;
  const int count = TrackCount(disc);
  ini.SetInt(section, "entryType", 1);
  ini.Set(section, "artist", disc.artist);
  ini.Set(section, "title", disc.title);
  ini.SetInt(section, "numTracks", count);
  for (int i = 0; i < count; ++i) ini.Set(section, std::to_string(i), disc.tracks[i].title);
  ini.SetInt(section, "numplay", count);
  ini.Set(section, "year", disc.year);
  ini.Set(section, "genre", disc.genre);
  if (!ini.Save()) return Result::Error("cannot write " + file.string());
  return Result::Ok();
}

bool ReadCDPlayerEntry(const std::filesystem::path& file, cd::CDInfo& disc) {
  const PrivateProfile ini = PrivateProfile::Load(file);
  const std::string& section = disc.volumeIdText;
  if (section.empty() || !ini.HasSection(section)) return false;
  // The present text is the default, so a missing key leaves it as it was.
  disc.artist = ini.GetString(section, "artist", disc.artist);
  disc.title = ini.GetString(section, "title", disc.title);
  disc.year = ini.GetString(section, "year", disc.year);
  disc.genre = ini.GetString(section, "genre", disc.genre);
  // The smaller count wins: 12 tracks on the disc and numTracks 10 read titles 0 to 9; without
  // numTracks no title is read.
  const int count = std::min(TrackCount(disc), ini.GetInt(section, "numTracks", 0));
  for (int i = 0; i < count; ++i)
    disc.tracks[i].title = ini.GetString(section, std::to_string(i), disc.tracks[i].title);
  return true;
}

}  // namespace quaverly::cddb
