// Album texts typed by the user, kept where lookups keep theirs.
#pragma once
#include <string>
#include <string_view>

#include "common/Result.h"

namespace quaverly {
class GenreTable;
}
namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::cddb {

struct CddbSettings;

// Sets one text of the disc's album: "artist", "title", "year", "genre" or
// "trackN" (N counted from 1). An error for another name or a track the
// disc does not have; an unknown genre is added to the table.
Result SetAlbumText(cd::CDInfo& disc, std::string_view name, const std::string& value, GenreTable& genres);

// Keeps the edited album (category "misc" unless the disc has one) in the
// local store and the CD player file, as their settings say.
Result KeepEditedAlbum(cd::CDInfo& disc, const CddbSettings& settings, const GenreTable& genres);

}  // namespace quaverly::cddb
