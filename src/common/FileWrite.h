#pragma once
#include <filesystem>
#include <string_view>

#include "common/Result.h"

namespace quaverly {

// Writes `data` as the whole contents of `path` through a PendingFile,
// synced before the rename, so a reader sees the old file or the complete
// new one, never a part. A convenience over PendingFile for small files
// held in memory (settings, store entries, playlists, status logs). With
// `replace` false an existing file is left alone and the call fails.
// Creates missing folders.
Result WriteFileAtomically(const std::filesystem::path& path, std::string_view data, bool replace);

inline Result ReplaceFileContents(const std::filesystem::path& path, std::string_view data) {
  return WriteFileAtomically(path, data, true);
}

// Appends `text` to `file` (created when missing), opened and closed per
// call, for logs that grow line by line. A link at `file` is refused, not
// followed: logs have predictable names.
Result AppendToFile(const std::filesystem::path& file, std::string_view text);

}  // namespace quaverly
