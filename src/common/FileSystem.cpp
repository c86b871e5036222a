#include "common/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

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

ResultOf<std::filesystem::path> PrivateTempFolder(const std::filesystem::path& tempDir) {
  const std::filesystem::path folder = tempDir / ("quaverly-" + std::to_string(::getuid()));
  const auto refused = [&folder](const std::string& why) {
    return Result::Error("临时文件夹 " + folder.string() + " 不可使用（" + why + "）");
  };
  // A configured temporary folder that does not exist yet is made, as any
  // other folder the settings name.
  std::error_code ignored;
  std::filesystem::create_directories(tempDir, ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refused(std::strerror(errno));
  // Opened without following a link, then checked through the descriptor,
  // so nobody can swap the name between the check and the use.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return refused(err == ELOOP || err == ENOTDIR ? "它不是文件夹，而是链接或文件" : std::strerror(err));
  }
  struct stat st;
  std::string problem;
  if (::fstat(fd, &st) != 0)
    problem = std::strerror(errno);
  else if (st.st_uid != ::getuid())
    problem = "它属于其他用户";
  else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
    problem = std::strerror(errno);
  ::close(fd);
  if (!problem.empty()) return refused(problem);
  return folder;
}

std::optional<std::string> ReadFileUpTo(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > limit) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace quaverly
