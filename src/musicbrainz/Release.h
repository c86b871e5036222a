#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::musicbrainz {

struct Track {
  std::string title;
  std::string artist;                  // the credit, joined with its join phrases
  std::vector<std::string> artistIds;
  std::string recordingId;
  std::string trackId;                 // the release track
};

// One release as far as the disc in hand is concerned: the medium that
// carries it and that medium's tracks.
struct Release {
  std::string id;
  std::string title;
  std::string artist;                  // the album artist credit, joined
  std::vector<std::string> artistIds;
  std::string releaseGroupId;
  std::string date;
  std::string country;
  std::string barcode;
  std::string label;
  std::string catalogNumber;
  std::string format;                  // of the medium
  std::string genre;                   // the most voted one, when given
  int discNumber = 1;
  int discCount = 1;
  std::vector<Track> tracks;
  bool stub = false;                   // a CD stub: titles only, no ids
};

// Releases of a lookup, newest first.
struct Answer {
  std::vector<Release> releases;
};

// Reads a "discid" answer (releases, or a CD stub). `discId` picks the
// medium of each release; a release without it (a fuzzy "toc=" match)
// offers its first medium of `trackCount` tracks. Anything malformed
// (not UTF-8, nested too deep, a field of the wrong type, a bad id) fails
// the whole answer.
ResultOf<Answer> ReadDiscIdAnswer(std::string_view json, std::string_view discId, int trackCount);

// Fills the album record: album artist, title, year, genre, the track
// titles and everything FillCredits fills.
void FillDisc(const Release& release, cd::CDInfo& disc);
// Only what the local store does not keep: the track artists, the date,
// disc n of m and the ids. The texts (perhaps typed by the user) stay.
void FillCredits(const Release& release, cd::CDInfo& disc);

// True for a MusicBrainz id ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", hex).
bool IsMbid(std::string_view id);

}  // namespace quaverly::musicbrainz
