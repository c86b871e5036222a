#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace quaverly::rip {

// The per-disc status log ("%08X.txt" of the disc identity) in the user's
// private temporary folder: one line per event of a track, "[nnn][K] : text".
class RipStatusLog {
 public:
  enum class Kind : char { kInfo = 'I', kCompleted = 'C', kJitter = 'J', kAborted = 'A' };

  RipStatusLog(const std::filesystem::path& tempDir, uint32_t discId);

  const std::filesystem::path& path() const { return path_; }

  // The line as it is written, with its line feed.
  static std::string FormatLine(int track, Kind kind, std::string_view text);
  static std::string JitterText(int32_t fromSector, int32_t toSector);

  // Appends one line; the file is opened and closed per line.
  Result Append(int track, Kind kind, std::string_view text) const;
  // Drops the earlier lines of `track` (before a track is ripped again):
  // the other lines go to a temporary file that replaces the log.
  Result RemoveTrack(int track) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quaverly::rip
