/*
 * Checks the M3U and PLS playlists written for a set of files: their text, how paths are given
 * relative to the playlist's folder, and when an existing playlist may be replaced. The fixture
 * makes two small files in an album folder and one entry for each. The flags of WritePlayLists ask
 * for M3U, for PLS and for replacing, in that order, and its path comes without an extension.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "rip/PlayList.h"
#include "support/TempDir.h"

namespace quaverly::rip {
namespace {

namespace fs = std::filesystem;
using quaverly::test::ReadTextFile;
using quaverly::test::TempDir;
using quaverly::test::WriteTextFile;

// A line feed at the end adds no empty line, so a header and two entries of two lines each come to
// five.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PlayListTest : public testing::Test {
 protected:
  void SetUp() override {
    album = dir.path() / "Artist" / "专辑";
    fs::create_directories(album);
    for (const char* name : {"01-一.mp3", "02-Two.mp3"}) {
      WriteTextFile(album / name, "x");
      // Dropping three characters removes the number and dash, so "02-Two" gives the title "Two".
      // The 61 is the length in seconds.
      entries.push_back({album / name, "Artist", fs::path(name).stem().string().substr(3), 61});
    }
  }
  TempDir dir;
  fs::path album;
  std::vector<PlayListEntry> entries;
};

TEST_F(PlayListTest, M3UListsEveryFileRelativeToThePlaylist) {
  ASSERT_TRUE(WritePlayLists(album / "playlist", entries, true, false, false));
  const auto lines = Lines(ReadTextFile(album / "playlist.m3u"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "#EXTM3U");
  EXPECT_EQ(lines[1], "#EXTINF:61,Artist - 一");
  EXPECT_EQ(lines[2], "01-一.mp3");
  EXPECT_EQ(lines[4], "02-Two.mp3");
  // Each entry has an info line and then a path, so the paths sit at even indexes from 2 and have
  // to resolve from the playlist's folder.
  for (std::size_t i = 2; i < lines.size(); i += 2) EXPECT_TRUE(fs::exists(album / lines[i])) << lines[i];
  EXPECT_FALSE(fs::exists(album / "playlist.pls"));
}

TEST_F(PlayListTest, PLSListsEveryFileAndTheCount) {
  // A playlist one folder up reaches the files through their folder.
  ASSERT_TRUE(WritePlayLists(album.parent_path() / "list", entries, false, true, false));
  const std::string text = ReadTextFile(album.parent_path() / "list.pls");
  EXPECT_EQ(text,
            "[playlist]\nFile1=专辑/01-一.mp3\nTitle1=Artist - 一\nLength1=61\n"
            "File2=专辑/02-Two.mp3\nTitle2=Artist - Two\nLength2=61\nNumberOfEntries=2\nVersion=2\n");
}

TEST_F(PlayListTest, FilesOutsideThePlaylistFolderKeepTheirFullPath) {
  const std::string text = FormatM3U(entries, dir.path() / "elsewhere");
  // The line feeds on both sides make sure that the full path is a whole line and not the tail of
  // a longer one.
  EXPECT_NE(text.find("\n" + (album / "01-一.mp3").generic_string() + "\n"), std::string::npos);
}

TEST_F(PlayListTest, AnExistingPlaylistIsReplacedOnlyWhenAsked) {
  // With this file the album folder holds three entries, and it must still hold three at the end.
  WriteTextFile(album / "playlist.m3u", "mine\n");
  EXPECT_FALSE(WritePlayLists(album / "playlist", entries, true, false, false));
  EXPECT_EQ(ReadTextFile(album / "playlist.m3u"), "mine\n");
  ASSERT_TRUE(WritePlayLists(album / "playlist", entries, true, false, true));
  EXPECT_EQ(Lines(ReadTextFile(album / "playlist.m3u"))[0], "#EXTM3U");
  // No temporary file is left behind either way.
  EXPECT_EQ(std::distance(fs::directory_iterator(album), {}), 3);
}

}  // namespace
}  // namespace quaverly::rip
