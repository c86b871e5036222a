#pragma once
#include <filesystem>
#include <string_view>

#include "common/Result.h"

namespace quaverly {

// The process's umask, read without changing it (changing it, even for a
// moment, would race with files other threads create).
unsigned ProcessUmask();

// Writes `data` to a temporary file in the target's folder and renames it
// over `path` once it is complete, so a reader sees the old file or the new
// one, never a part. `mode` is the new file's permission bits (before the
// umask when `applyUmask`). Creates missing folders.
Result ReplaceFileContents(const std::filesystem::path& path, std::string_view data, unsigned mode = 0666,
                           bool applyUmask = true);

}  // namespace quaverly
