#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/Result.h"

namespace quaverly::rip {

struct PlayListEntry {
  std::filesystem::path file;  // absolute path of the ripped file
  std::string artist;
  std::string title;
  int seconds = -1;            // -1: unknown
};

// Playlist texts; each entry's path is written relative to `playlistFolder`
// when it lies below it, with "/" between folders.
std::string FormatM3U(const std::vector<PlayListEntry>& entries, const std::filesystem::path& playlistFolder);
std::string FormatPLS(const std::vector<PlayListEntry>& entries, const std::filesystem::path& playlistFolder);

// Writes `base` + ".m3u" (UTF-8, #EXTM3U with #EXTINF lines) and/or
// `base` + ".pls", each complete or not at all. An existing playlist is
// replaced only when `replace` is set.
Result WritePlayLists(const std::filesystem::path& base, const std::vector<PlayListEntry>& entries, bool m3u,
                      bool pls, bool replace);

}  // namespace quaverly::rip
