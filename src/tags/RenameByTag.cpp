#include "tags/RenameByTag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace quaverly {
namespace {

bool Taken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Moves without ever replacing `to`; EEXIST when it is taken.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link fails on an existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

std::string Replaced(std::string text) {
  constexpr std::string_view kReplaced = "/:?<>|*\"";
  for (char& c : text)
    if (kReplaced.find(c) != std::string_view::npos) c = '_';
  return text;
}

}  // namespace

std::string NameFromTag(const std::string& tagText) { return tagText.empty() ? "未知" : Replaced(tagText); }

RenameOutcome RenameFileByTag(const std::string& path, const std::string& tagText, const std::string& type,
                              const std::function<std::string(const std::string&)>& uniqueName) {
  RenameOutcome outcome;
  if (!Taken(path)) {
    outcome.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return outcome;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string target = folder + NameFromTag(tagText) + "." + Replaced(type);
  if (Taken(target)) target = uniqueName(target);
  // Each clash is a file that appeared after the check; the bound only
  // guards against a folder that keeps filling up.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int error = RenameNoReplace(path, target);
    if (error == 0) {
      outcome.newPath = target;
      return outcome;
    }
    if (error != EEXIST) {
      outcome.error = std::error_code(error, std::generic_category());
      return outcome;
    }
    target = uniqueName(target);
  }
  outcome.error = std::make_error_code(std::errc::file_exists);
  return outcome;
}

}  // namespace quaverly
