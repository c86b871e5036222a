#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/DebugLog.h"
#include "common/Result.h"

namespace quaverly {
class GenreTable;
}

namespace quaverly::cd {

// A length in sectors as "m:ss.ff" (75 frames a second), as CUE sheets and
// TOC listings show it.
std::string SectorsText(int32_t sectors);

class CDInfo;

// Album texts of discs met before (the CD player file, the local CDDB
// store); consulted by CDInfo::ReadCDInfo.
class IAlbumInfoSource {
 public:
  virtual ~IAlbumInfoSource() = default;
  // Fills the album texts of `info` when the disc is known; false otherwise.
  virtual bool FillAlbumInfo(CDInfo& info) = 0;
};

struct CDInfoTrack {
  std::string title;
  std::string extendedTitle;
  uint8_t flags = 0;
  uint8_t trackNumber = 0;
  int32_t startSector = 0;
  // Set when a database credits the track apart from the album; empty
  // means the album's artist.
  std::string artist;
  std::string musicBrainzArtistId;
  std::string musicBrainzReleaseTrackId;
  std::string musicBrainzRecordingId;
};

// The album record of the disc in the active drive: its tracks (entry
// `trackCount` is the lead-out), the identifiers and the album texts.
class CDInfo {
 public:
  static constexpr int kMaxEntries = 100;
  // Sectors between the end of an audio session and the next session's
  // first track: lead-out 6,750, lead-in 4,500, pregap 150.
  static constexpr int32_t kSessionGap = 11400;

  // `iniFile` holds the "DebugCDInfo" switch.
  explicit CDInfo(std::filesystem::path iniFile = {});

  void Init();
  // Copies the active drive's table of contents; the read's result.
  Result ReadToc();
  // Computes the disc identifier, resets the texts, then lets `known`
  // fill them when it knows the disc; whether it did.
  bool ReadCDInfo(IAlbumInfoSource* known = nullptr);
  uint32_t CalculateDiscID();
  // The CD-player key: packed positions of the tracks of the first run of
  // equal flags (at least two), plus the lead-out of a one-track disc.
  uint32_t CalculateVolumeID() const;

  bool IsAudioTrack(int track) const;
  int32_t GetStartSector(int track) const;
  int32_t GetEndSector(int track) const;
  int64_t GetTrackSize(int track) const;
  std::string GetTrackDuration(int track) const;

  // The disc's genre becomes `name`; a name the table does not know is
  // added (no ID3 number, category "misc") and the genre file rewritten.
  // The failure is that of the rewrite; the genre is set either way.
  Result SetGenre(const std::string& name, GenreTable& genres);
  // Sets category (and the genre while it is unknown) when `text` is one
  // of the CDDB categories; false otherwise.
  bool SetCategory(const std::string& text);

  // Forgets the track artists, date, disc n of m and ids (the texts stay).
  void ClearCredits();
  // The track's artist: its own credit, else the album's.
  const std::string& TrackArtist(int index) const;

  int32_t trackCount = 0;
  CDInfoTrack tracks[kMaxEntries];
  std::string artist;
  std::string title;
  std::string year;
  uint32_t volumeId = 0;
  uint32_t discId = 0;
  std::string extendedData;
  std::string genre;
  int32_t discSeconds = 0;
  int32_t categoryIndex = -1;
  std::string volumeIdText;
  std::string category;
  // Of the database entry the texts came from.
  int32_t revision = 0;
  std::string submittedVia;
  // The release date ("1998", "1998-05-20") when the source has more than a year.
  std::string date;
  // 0 when the source does not say.
  int32_t discNumber = 0;
  int32_t discCount = 0;
  // The MusicBrainz release the texts came from; empty otherwise.
  std::string musicBrainzReleaseId;
  std::string musicBrainzReleaseGroupId;
  std::string musicBrainzArtistId;
  // The texts are the disc's own CD-Text: no database knew it.
  bool fromCdText = false;

 private:
  std::filesystem::path iniFile_;
  ModuleLog log_;
};

}  // namespace quaverly::cd
