#pragma once
#include <cstdio>
#include <optional>
#include <string>

namespace quaverly {

// The tags to set on a file; fields left empty (no value) are not touched.
struct TagFieldEdits {
  std::optional<std::string> title, artist, album, track, year, genre, comment;

  bool Any() const { return title || artist || album || track || year || genre || comment; }
};

enum class TagWriteResult { kWritten, kProtected, kOpenFailed };

// Sets only the given fields through the metadata editor (WMA, MP3, Ogg), as
// strings, in the order title, album, artist, year, comment, track, genre.
// A text that is not UTF-8 is skipped. Protected content is left alone; a
// file the editor cannot open gets its notice on `notices`.
TagWriteResult WriteTagFields(const std::string& path, const TagFieldEdits& edits, std::FILE* notices = stdout);

}  // namespace quaverly
