#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quaverly {

// The embedded front cover: the image's bytes as stored and its MIME type.
struct CoverArt {
  std::string mimeType;
  std::vector<uint8_t> data;

  bool operator==(const CoverArt&) const = default;
};

// The tags one file holds, in terms every format shares. A field without a
// value is one the record says nothing about: writing the record leaves it
// alone in the file. An empty text (or a cover without bytes) clears it.
// Track and disc are "n" or "n/total".
struct TagRecord {
  std::optional<std::string> title, artist, album, albumArtist, track, disc, date, genre, comment, composer;
  std::optional<CoverArt> cover;
  // MusicBrainz identifiers; the artist id holds several joined by "/".
  std::optional<std::string> musicBrainzAlbumId, musicBrainzReleaseGroupId, musicBrainzArtistId, musicBrainzDiscId,
      musicBrainzReleaseTrackId, musicBrainzRecordingId;

  bool Empty() const {
    return !title && !artist && !album && !albumArtist && !track && !disc && !date && !genre && !comment &&
           !composer && !cover && !musicBrainzAlbumId && !musicBrainzReleaseGroupId && !musicBrainzArtistId &&
           !musicBrainzDiscId && !musicBrainzReleaseTrackId && !musicBrainzRecordingId;
  }
  bool operator==(const TagRecord&) const = default;
};

}  // namespace quaverly
