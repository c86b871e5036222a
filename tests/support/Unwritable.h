#pragma once
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>

namespace quaverly::test {

// A folder whose files this process cannot write for the length of a scope.
// As root (CI) permissions do not stop writes, so the folder is bind-mounted
// read-only onto itself; otherwise folder and files lose their write bits.
class Unwritable {
 public:
  explicit Unwritable(std::filesystem::path folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    if (::geteuid() == 0) {
      mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
      ok_ = mounted_ &&
            ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      return;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove, ec);
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove, ec);
    ok_ = !ec;
  }
  ~Unwritable() {
    namespace fs = std::filesystem;
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
      return;
    }
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ec);
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  // False when neither way was open to this process.
  bool ok() const { return ok_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool ok_ = false;
};

// One file this process cannot write for the length of a scope: immutable
// as root (where the file system allows it), read-only otherwise.
class UnwritableFile {
 public:
  explicit UnwritableFile(std::filesystem::path file) : file_(std::move(file)) {
    namespace fs = std::filesystem;
    if (::geteuid() == 0) {
      immutable_ = SetImmutable(true);
      ok_ = immutable_;
      return;
    }
    std::error_code ec;
    fs::permissions(file_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    ok_ = !ec;
  }
  ~UnwritableFile() {
    if (immutable_) {
      SetImmutable(false);
      return;
    }
    std::error_code ec;
    std::filesystem::permissions(file_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  }
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;

  bool ok() const { return ok_; }

 private:
  bool SetImmutable(bool on) const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  std::filesystem::path file_;
  bool immutable_ = false;
  bool ok_ = false;
};

}  // namespace quaverly::test
