/*
 * Applies one album text typed by the user to a CDInfo, and stores the edited album. SetAlbumText
 * picks the field by name and changes nothing on an unknown name or track number; KeepEditedAlbum
 * fills in a missing category before storing and passes on the result of StoreAlbumInfo.
 */
#include "cddb/AlbumEdits.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "cd/CDInfo.h"
#include "cddb/LocalAlbumInfo.h"
#include "tags/Genres.h"

namespace quaverly::cddb {
namespace {

// The whole text must be one number: empty text, "7x" or a value too large for int gives nullopt.
std::optional<int> Number(std::string_view text) {
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

Result SetAlbumText(cd::CDInfo& disc, std::string_view name, const std::string& value, GenreTable& genres) {
  if (name == "artist") {
    disc.artist = value;
  } else if (name == "title") {
    disc.title = value;
  } else if (name == "year") {
    disc.year = value;
  } else if (name == "genre") {
    return disc.SetGenre(value, genres);
  } else if (name.starts_with("track")) {
    const auto n = Number(name.substr(5));
    const int count = std::min(disc.trackCount, cd::CDInfo::kMaxEntries - 1);
    // A bare "track" leaves no digits after the prefix and ends here as well.
    if (!n || *n < 1 || *n > count)
      return Result::Error("the disc has no track " + std::string(name.substr(5)) + " (tracks 1-" +
                           std::to_string(count) + ")");
    disc.tracks[*n - 1].title = value;
  } else {
    return Result::Error("no album text is called " + std::string(name) +
                         " (artist, title, year, genre, track1, track2 ...)");
  }
  return Result::Ok();
}

Result KeepEditedAlbum(cd::CDInfo& disc, const CddbSettings& settings, const GenreTable& genres) {
  if (disc.category.empty()) disc.SetCategory("misc");
  disc.fromCdText = false;  // the user's texts now
  return StoreAlbumInfo(disc, settings, genres);
}

}  // namespace quaverly::cddb
