/*
 * Builds M3U and PLS playlists from the list of ripped files and writes them next to each other
 * under one base name. Both formats share EntryPath and DisplayTitle, so they show the same paths
 * and titles.
 */
#include "rip/PlayList.h"

#include "common/FileWrite.h"

namespace quaverly::rip {
namespace {

std::string EntryPath(const PlayListEntry& entry, const std::filesystem::path& folder) {
  const std::filesystem::path relative = entry.file.lexically_relative(folder);
  // With folder /m/a, /m/a/1.flac becomes "1.flac"; /m/b/1.flac would start with ".." and stays
  // absolute, as does a file for which no relative path exists.
  const bool below = !relative.empty() && *relative.begin() != "..";
  return (below ? relative : entry.file).generic_string();
}

// One line of text: album texts from a server may hold line breaks.
std::string DisplayTitle(const PlayListEntry& entry) {
  std::string title = entry.artist.empty() ? entry.title : entry.artist + " - " + entry.title;
  for (char& c : title)
    if (c == '\n' || c == '\r') c = ' ';
  return title;
}

}  // namespace

std::string FormatM3U(const std::vector<PlayListEntry>& entries, const std::filesystem::path& playlistFolder) {
  std::string text = "#EXTM3U\n";
  for (const PlayListEntry& entry : entries) {
    text += "#EXTINF:" + std::to_string(entry.seconds) + "," + DisplayTitle(entry) + "\n";
    text += EntryPath(entry, playlistFolder) + "\n";
  }
  return text;
}

std::string FormatPLS(const std::vector<PlayListEntry>& entries, const std::filesystem::path& playlistFolder) {
  std::string text = "[playlist]\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The keys of a PLS file count from 1: File1, Title1, Length1.
    const std::string n = std::to_string(i + 1);
    text += "File" + n + "=" + EntryPath(entries[i], playlistFolder) + "\n";
    text += "Title" + n + "=" + DisplayTitle(entries[i]) + "\n";
    text += "Length" + n + "=" + std::to_string(entries[i].seconds) + "\n";
  }
  text += "NumberOfEntries=" + std::to_string(entries.size()) + "\nVersion=2\n";
  return text;
}

Result WritePlayLists(const std::filesystem::path& base, const std::vector<PlayListEntry>& entries, bool m3u,
                      bool pls, bool replace) {
  const std::filesystem::path folder = base.parent_path();
  if (m3u) {
    std::filesystem::path file = base;
    // Appended, so a dot in the base name is not taken for an extension.
    file += ".m3u";
    if (Result r = WriteFileAtomically(file, FormatM3U(entries, folder), replace); !r) return r;
  }
  if (pls) {
    std::filesystem::path file = base;
    file += ".pls";
    // When this fails, an M3U written above stays in place.
    if (Result r = WriteFileAtomically(file, FormatPLS(entries, folder), replace); !r) return r;
  }
  return Result::Ok();
}

}  // namespace quaverly::rip
