#pragma once
#include <filesystem>

#include "common/Result.h"

namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::cddb {

// The CD player file: one section per disc, named by its volume identifier
// text, with entryType, artist, title, numTracks, the track titles by
// number, numplay, year and genre.
Result WriteCDPlayerEntry(const std::filesystem::path& file, const cd::CDInfo& disc);
// Fills the disc's texts from its section; false when the file has none.
bool ReadCDPlayerEntry(const std::filesystem::path& file, cd::CDInfo& disc);

}  // namespace quaverly::cddb
