#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/DebugLog.h"

namespace quaverly {
class GenreTable;
}
namespace quaverly::cd {
class CDInfo;
}

namespace quaverly::cddb {

// A disc identifier as the database writes it: 8 lower-case hex digits.
std::string DiscIdText(uint32_t discId);

// Longest key line the store writes and reads, in bytes.
inline constexpr std::size_t kMaxKeyLine = 255;
// Bytes of a line the parser and the store search look at.
inline constexpr std::size_t kMaxEntryLine = 256;

// "NAME=value" lines of at most 255 bytes: a longer value is cut into
// pieces (on character boundaries, after an escaped "\n" when there is one)
// that each carry the key again.
std::vector<std::string> KeyLines(std::string_view name, std::string_view value);

// The xmcd entry text of a disc: offsets, disc length, revision, key lines.
// The extended text carries " YEAR: " and " ID3G: " when they are known.
std::string FormatEntry(const cd::CDInfo& disc, const GenreTable& genres, std::string_view submittedVia);

// Fills the disc's album texts from an entry text (UTF-8). Titles of track
// numbers above 99 are ignored; a genre the table does not know is added.
void ParseEntry(std::string_view text, cd::CDInfo& disc, GenreTable& genres, const ModuleLog& log);

// A text from a store file or a server as UTF-8: valid UTF-8 stays, any
// other bytes are read with the legacy code page.
std::string EntryTextAsUtf8(std::string_view bytes);

}  // namespace quaverly::cddb
