/*
 * Keeps a text log per disc with one line per event, each led by its track number in brackets.
 * Append adds one line through FormatLine; RemoveTrack reads the log whole, drops one track's
 * lines by the number LineTrack finds and replaces the file. The prefix FormatLine writes and the
 * one LineTrack parses must therefore change together. No file stays open between calls.
 */
#include "rip/RipStatusLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "common/FileWrite.h"

namespace quaverly::rip {
namespace {

// The track number of a log line ("[nnn]..."), or -1 for any other line.
int LineTrack(const std::string& line) {
  if (line.size() < 2 || line[0] != '[') return -1;
  char* end = nullptr;
  const long track = std::strtol(line.c_str() + 1, &end, 10);
  // "[007][J] : ..." gives 7; without digits end does not move, and without the closing bracket
  // the line counts as foreign, so both give -1.
  return end != line.c_str() + 1 && *end == ']' ? static_cast<int>(track) : -1;
}

// The whole log, read without following a link at its name; nullopt when
// there is no log yet.
ResultOf<std::optional<std::string>> ReadLog(const std::filesystem::path& path) {
  // With O_NOFOLLOW a symbolic link at this path makes open fail, which is reported as an error
  // and not taken for an absent log.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Result::Error("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  // Saved before close, which may change errno.
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  if (err != 0) return Result::Error("cannot read " + path.string() + ": " + std::strerror(err));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

RipStatusLog::RipStatusLog(const std::filesystem::path& tempDir, uint32_t discId) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X.txt", discId);
  path_ = tempDir / name;
}

std::string RipStatusLog::FormatLine(int track, Kind kind, std::string_view text) {
  char head[32];
  std::snprintf(head, sizeof head, "[%03d][%c] : ", track, static_cast<char>(kind));
  return std::string(head).append(text).append("\n");
}

std::string RipStatusLog::JitterText(int32_t fromSector, int32_t toSector) {
  return "Jitter error (not corrected!) in sector range " + std::to_string(fromSector) + " to " +
         std::to_string(toSector);
}

Result RipStatusLog::Append(int track, Kind kind, std::string_view text) const {
  return AppendToFile(path_, FormatLine(track, kind, text));
}

Result RipStatusLog::RemoveTrack(int track) const {
  ResultOf<std::optional<std::string>> text = ReadLog(path_);
  if (!text) return text.status();
  if (!text->has_value()) return Result::Ok();  // no log yet: nothing to remove
  std::istringstream in(**text);
  std::string kept;
  std::string line;
  bool removed = false;
  while (std::getline(in, line)) {
    if (LineTrack(line) == track) {
      removed = true;
      continue;
    }
    kept.append(line);
    // getline hits the end of input only on a last line without a line feed, so the kept text
    // gains no line feed the file did not have.
    if (!in.eof()) kept.push_back('\n');
  }
  if (!removed) return Result::Ok();
  return WriteFileAtomically(path_, kept, true);
}

}  // namespace quaverly::rip
