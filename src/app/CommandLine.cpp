/*
 * Turns the program's arguments into file paths, splitting a lone argument that names no existing
 * file.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <filesystem>

namespace quaverly {

std::vector<std::string> SplitJoinedPaths(const std::string& argument) {
  std::string text = argument;
  std::replace(text.begin(), text.end(), '*', ' ');
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t q = std::min(text.find('?', pos), text.size());
    if (q > pos) out.push_back(text.substr(pos, q - pos));
    pos = q + 1;
  }
  return out;
}

std::vector<std::string> ParseCommandLineFiles(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a.empty()) continue;
    // With an error code, a path that cannot be examined counts as not existing instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::exists(a, ec) || args.size() > 1) {
      out.push_back(a);
    } else {
      for (std::string& p : SplitJoinedPaths(a)) out.push_back(std::move(p));
    }
  }
  return out;
}

}  // namespace quaverly
