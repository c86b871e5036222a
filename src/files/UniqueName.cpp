/*
 * Splits a path into base and extension, picks up a number the base already ends in, and counts on
 * from it until a candidate is not found on disk.
 */
#include "files/UniqueName.h"

#include <cstdio>

#include "common/FileSystem.h"

namespace quaverly {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string MakeUniqueTargetName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  // A dot in a directory name does not count: "a.b/song" has no extension.
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  std::string base = path.substr(0, dot);
  const std::string extension = path.substr(dot);

  long n = 0;
  const std::size_t len = base.size();
  // "song_007.wav" gives n = 7 and base "song", so the first candidate is "song_008.wav".
  if (len - nameStart >= 4 && base[len - 4] == '_' && IsDigit(base[len - 3]) && IsDigit(base[len - 2]) &&
      IsDigit(base[len - 1])) {
    n = (base[len - 3] - '0') * 100 + (base[len - 2] - '0') * 10 + (base[len - 1] - '0');
    base.resize(len - 4);
  }
  base += '_';
  for (;;) {
    ++n;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%03ld", n);
    std::string candidate = base + digits + extension;
    if (!PathExists(candidate, IfUnreadable::Missing)) return candidate;
  }
}

}  // namespace quaverly
