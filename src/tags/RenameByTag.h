#pragma once
#include <functional>
#include <string>
#include <system_error>

namespace quaverly {

// The file name a tag gives: "未知" for an empty tag; "/", ":", "?", "<",
// ">", "|", "*" and '"' each become "_". The result never names another
// folder.
std::string NameFromTag(const std::string& tagText);

struct RenameOutcome {
  std::string newPath;    // set on success
  std::error_code error;  // set on failure; the file is then unchanged
  explicit operator bool() const { return !error; }
};

// Renames `path` to "<its folder>/<NameFromTag>.<type>". When that name is
// taken (also by the file itself) `uniqueName` gives the next one (the
// conversion's MakeUniqueTargetName); a file that appears meanwhile is
// never replaced, the rename moves on to the next free name instead.
RenameOutcome RenameFileByTag(const std::string& path, const std::string& tagText, const std::string& type,
                              const std::function<std::string(const std::string&)>& uniqueName);

}  // namespace quaverly
