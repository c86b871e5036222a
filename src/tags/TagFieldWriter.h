#pragma once
#include <optional>
#include <string>

#include "common/LogSink.h"
#include "common/Result.h"
#include "tags/TagRecord.h"

namespace quaverly {

// The tags to set on a file; fields left empty (no value) are not touched,
// an empty text clears its tag.
struct TagFieldEdits {
  std::optional<std::string> title, artist, album, track, year, genre, comment, albumArtist, disc, composer;
  std::optional<CoverArt> cover;

  bool Any() const {
    return title || artist || album || track || year || genre || comment || albumArtist || disc || composer || cover;
  }
};

// Sets only the given fields through the tag mapping (every format it
// knows). A text that is not UTF-8 is skipped. The error tells a protected
// file (left alone), one that cannot be opened (its notice, a
// standard-output line, goes to `log` first), a track or disc that is not
// a number, or changes that did not reach the file (read-only, immutable,
// a full disk).
Result WriteTagFields(const std::string& path, const TagFieldEdits& edits, ILogSink& log = SilentLog());

// Every field's whole stored text (no field cut to a record's size); a
// field the file lacks is empty. Protected content and files that cannot be
// opened give the error.
ResultOf<TagFieldEdits> ReadTagFields(const std::string& path);

}  // namespace quaverly
