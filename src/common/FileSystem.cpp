#include "common/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quaverly {

bool PathExists(const std::string& path, IfUnreadable ifUnreadable) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return ifUnreadable == IfUnreadable::Present;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return err;
  if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? EEXIST : err;
  if (::unlink(from.c_str()) != 0) {
    const int unlinkErr = errno;
    // Both names now lead to the file: give the new one back.
    ::unlink(to.c_str());
    return unlinkErr;
  }
  return 0;
}

}  // namespace quaverly
