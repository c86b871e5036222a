#include "pipeline/TargetClaims.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "pipeline/ConversionJob.h"

namespace quaverly {

TargetPlaceholder::Outcome TargetPlaceholder::Make(const std::string& path, TargetPlaceholder& into,
                                                   std::string& error) {
  into.Remove();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Outcome::kExists;
    error = "Cannot create a file in " + std::filesystem::path(path).parent_path().string() + ": " +
            std::strerror(errno);
    return Outcome::kFailed;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  const int fstatError = errno;
  if (::close(fd) != 0 || !known) {
    const int closeError = known ? errno : fstatError;
    ::unlink(path.c_str());
    error = "Cannot create " + path + ": " + std::strerror(closeError);
    return Outcome::kFailed;
  }
  into.path_ = path;
  into.device_ = st.st_dev;
  into.inode_ = st.st_ino;
  return Outcome::kMade;
}

TargetPlaceholder::TargetPlaceholder(TargetPlaceholder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), device_(other.device_), inode_(other.inode_) {}

TargetPlaceholder& TargetPlaceholder::operator=(TargetPlaceholder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, std::string());
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

bool TargetPlaceholder::StillOurs() const {
  struct stat st {};
  return !path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ &&
         S_ISREG(st.st_mode) && st.st_size == 0;
}

void TargetPlaceholder::Remove() {
  // Whatever replaced the empty file in the meantime is not ours to remove.
  if (StillOurs()) ::unlink(path_.c_str());
  path_.clear();
}

int TargetClaims::Holder(const std::string& path) const {
  const auto it = claims_.find(path);
  return it == claims_.end() ? -1 : it->second;
}

bool TargetClaims::Taken(const std::string& path) const {
  if (claims_.count(path) != 0) return true;
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::string MakeUniqueTargetName(const std::string& path, const TargetClaims& claims) {
  std::string candidate = path;
  // Each round moves past the next name on disk; a claimed name that is not
  // on disk (yet, or any more) is skipped the same way.
  do candidate = MakeUniqueTargetName(candidate);
  while (claims.Holder(candidate) >= 0);
  return candidate;
}

}  // namespace quaverly
