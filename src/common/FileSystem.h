#pragma once
#include <string>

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

}  // namespace quaverly
