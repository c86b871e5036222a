#pragma once
#include <optional>
#include <string>

#include "common/LogSink.h"
#include "common/Result.h"

namespace quaverly {

// The tags to set on a file; fields left empty (no value) are not touched.
struct TagFieldEdits {
  std::optional<std::string> title, artist, album, track, year, genre, comment;

  bool Any() const { return title || artist || album || track || year || genre || comment; }
};

// Sets only the given fields through the metadata editor (WMA, MP3, Ogg), as
// strings, in the order title, album, artist, year, comment, track, genre.
// A text that is not UTF-8 is skipped. The error tells a protected file
// (left alone), one the editor cannot open (its notice, a standard-output
// line, goes to `log` first), a field the file refuses, or changes that
// did not reach the file (read-only, immutable, a full disk).
Result WriteTagFields(const std::string& path, const TagFieldEdits& edits, ILogSink& log = SilentLog());

// Every field's whole stored text, as the editor reads it (no field cut to
// a record's size); a field the file lacks is empty. Protected content and
// files the editor cannot open give the error.
ResultOf<TagFieldEdits> ReadTagFields(const std::string& path);

}  // namespace quaverly
