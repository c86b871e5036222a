/*
 * Puts text held in memory on disk, as a whole file or at the end of one. Both ways write through
 * WriteAll and turn its errno value into a Result that names the path. A whole file goes to a
 * PendingFile first, and an error before Commit returns early, so its destructor removes the
 * temporary file.
 */
#include "common/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/PendingFile.h"

namespace quaverly {
namespace fs = std::filesystem;
namespace {

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes zero bytes sets no errno; EIO ends the loop, which would otherwise spin.
    if (n <= 0) return n < 0 ? errno : EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Result WriteFileAtomically(const fs::path& path, std::string_view data, bool replace) {
  std::error_code ec;
  // A bare "a.txt" becomes "./a.txt", so the parent folder is not empty.
  const fs::path target = path.has_parent_path() ? path : fs::path(".") / path;
  fs::create_directories(target.parent_path(), ec);
  ResultOf<PendingFile> pending = PendingFile::Create(target);
  if (!pending) return pending.status();
  const int fd = ::open(pending->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int error = fd < 0 ? errno : WriteAll(fd, data);
  if (fd >= 0 && error == 0 && ::fsync(fd) != 0) error = errno;
  // A close error counts too, but does not hide an earlier one.
  if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Result::Error("cannot write " + path.string() + ": " + std::strerror(error));
  return pending->Commit(replace);
}

Result AppendToFile(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Result::Error("cannot open " + file.string() + ": " + std::strerror(errno));
  int error = WriteAll(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Result::Error("cannot write " + file.string() + ": " + std::strerror(error));
  return Result::Ok();
}

}  // namespace quaverly
