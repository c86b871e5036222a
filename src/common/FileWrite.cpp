#include "common/FileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quaverly {
namespace fs = std::filesystem;
namespace {

std::string Failure(const char* what, const fs::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

unsigned ProcessUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status == nullptr) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  std::fclose(status);
  return mask & 0777;
}

Result ReplaceFileContents(const fs::path& path, std::string_view data, unsigned mode, bool applyUmask) {
  std::error_code ec;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::create_directories(folder, ec);
  std::string tmpl = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return Result::Error(Failure("cannot create a file in", folder, errno));
  const fs::path tmp = tmpl;
  const auto fail = [&](const char* what, int error) {
    ::unlink(tmp.c_str());
    return Result::Error(Failure(what, path, error));
  };
  const mode_t wanted = static_cast<mode_t>(mode) & (applyUmask ? ~static_cast<mode_t>(ProcessUmask()) : 07777);
  if (::fchmod(fd, wanted) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot set the mode of", error);
  }
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return fail("cannot write", error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot write", error);
  }
  if (::close(fd) != 0) return fail("cannot write", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);
  return Result::Ok();
}

}  // namespace quaverly
