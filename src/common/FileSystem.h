#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/Result.h"

namespace quaverly {

// How a path counts when its status cannot be read (a folder without search
// permission, an I/O error): a check before writing wants Present (never
// overwrite what might be there), a scan of inputs wants Missing.
enum class IfUnreadable { Present, Missing };

// True when anything is at `path`: file, folder, or symbolic link (even a
// dangling one). A path that is plainly not there (ENOENT, ENOTDIR) is
// missing whatever `ifUnreadable` says.
bool PathExists(const std::string& path, IfUnreadable ifUnreadable);

// Renames `from` to `to` unless `to` exists, atomically: renameat2 with
// RENAME_NOREPLACE, or on a file system without it a hard link (which also
// fails on a taken name) and an unlink. 0 or an errno value (EEXIST when
// the name is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// The user's own folder "quaverly-<uid>" inside `tempDir` (the shared
// temporary folder), created with mode 0700: files with predictable names
// (status logs, a rip's intermediate WAVs) go there, out of other users'
// reach. A name that is a link, not a folder, or not the user's own is
// refused rather than used.
ResultOf<std::filesystem::path> PrivateTempFolder(const std::filesystem::path& tempDir);

// The whole file when it holds at most `limit` bytes; nothing when it is
// missing, unreadable or larger (kept answers and tables of our own, which
// a damaged or planted file must not blow up).
std::optional<std::string> ReadFileUpTo(const std::filesystem::path& path, std::size_t limit);

}  // namespace quaverly
