#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace quaverly::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteTextFile(const std::filesystem::path& path, const std::string& text);
std::string ReadTextFile(const std::filesystem::path& path);
// The names of the entries in `folder`, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// The build's program folder (build/bin): where the codec modules are.
std::filesystem::path ProgramDir();

}  // namespace quaverly::test
