/*
 * Renames a file after the text of one of its tags, within its own folder. The target is first
 * checked for a clash, then the rename itself refuses to replace, so a file created between the
 * two steps survives.
 */
#include "tags/RenameByTag.h"

#include <cerrno>
#include <string_view>

#include "common/FileSystem.h"

namespace quaverly {
namespace {

std::string Replaced(std::string text) {
  constexpr std::string_view kReplaced = "/:?<>|*\"";
  for (char& c : text)
    if (kReplaced.find(c) != std::string_view::npos) c = '_';
  return text;
}

}  // namespace

// "AC/DC" becomes "AC_DC".
std::string NameFromTag(const std::string& tagText) { return tagText.empty() ? "未知" : Replaced(tagText); }

RenameOutcome RenameFileByTag(const std::string& path, const std::string& tagText, const std::string& type,
                              const std::function<std::string(const std::string&)>& uniqueName) {
  RenameOutcome outcome;
  // A path that cannot be examined counts as present, leaving the rename to report the error.
  if (!PathExists(path, IfUnreadable::Present)) {
    outcome.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return outcome;
  }
  const std::size_t slash = path.rfind('/');
  // The slash stays in the folder; without one the target is relative, like `path`.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string target = folder + NameFromTag(tagText) + "." + Replaced(type);
  if (PathExists(target, IfUnreadable::Missing)) target = uniqueName(target);
  // Each clash is a file that appeared after the check; the bound only
  // guards against a folder that keeps filling up.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int error = RenameNoReplace(path, target);
    if (error == 0) {
      outcome.newPath = target;
      return outcome;
    }
    // EEXIST alone leads to another name; other errors end the attempt.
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
