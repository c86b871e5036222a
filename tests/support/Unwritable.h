#pragma once
#include <filesystem>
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

}  // namespace quaverly::test
