/*
 * Writes small text files with plain POSIX calls, in two ways. WriteFileAtomically builds the
 * whole file beside the target and renames it, removing the temporary file on failure;
 * AppendToFile adds to the file directly, so a failed call may leave part of its text behind. Both
 * turn errno into the error text.
 */
#include "rip/TextFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "common/FileSystem.h"

namespace quaverly::rip {
namespace {

// Reads errno, so it must run before any other call that could change it.
std::string SystemError(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// write may take only part of the data or be interrupted by a signal; the loop carries on with the
// rest. Empty data succeeds without a write.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result WriteFileAtomically(const std::filesystem::path& target, std::string_view content, bool replace) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the X's in place, so from here on pattern holds the real temporary name.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Result::Error(SystemError("cannot create a file in", folder));
  // mkstemp makes the file private; the result is an ordinary user file.
  int error = ::fchmod(fd, 0644) == 0 && WriteAll(fd, content) ? 0 : errno;
  // A close error counts only when nothing failed earlier, so the first cause is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    errno = error;
    const Result failure = Result::Error(SystemError("cannot write", pattern));
    ::unlink(pattern.c_str());
    return failure;
  }
  const int renameError =
      replace ? (std::rename(pattern.c_str(), target.c_str()) == 0 ? 0 : errno) : RenameNoReplace(pattern, target.string());
  if (renameError != 0) {
    errno = renameError;
    const Result failure = Result::Error(SystemError("cannot rename into", target));
    ::unlink(pattern.c_str());
    return failure;
  }
  return Result::Ok();
}

Result AppendToFile(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Result::Error(SystemError("cannot open", file));
  const bool written = WriteAll(fd, text);
  // close stands first in the condition so that the descriptor is released even after a failed
  // write.
  if (::close(fd) != 0 || !written) return Result::Error(SystemError("cannot write", file));
  return Result::Ok();
}

}  // namespace quaverly::rip
