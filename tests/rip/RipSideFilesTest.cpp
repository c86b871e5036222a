/*
 * Checks where a file that goes with a rip, such as the log or a cue sheet, is placed and what it
 * is called. The name comes from the log template and the first track's task, but the folder is
 * the one the tracks are in, whatever the template says.
 */
#include <gtest/gtest.h>

#include <string>

#include "rip/RipSideFiles.h"

namespace quaverly::rip {
namespace {

// albumArtist stays empty, as it does when titles are not split. The slash in the artist makes
// every name with %A go through cleaning.
RipTask FirstTrack() {
  RipTask task;
  task.trackNumber = 1;
  task.trackCount = 9;
  task.discId = 0x7a0b2c09;
  task.artist = "AC/DC";
  task.album = "Live";
  task.title = "Intro";
  task.outputFolder = "/music/AC_DC/Live/";
  task.targetPath = "/music/AC_DC/Live/01-Intro.mp3";
  return task;
}

struct SideFileCase {
  const char* what;
  std::string logTemplate;
  std::string albumArtist;
  std::string album;
  std::string extension;
  std::string expected;
};

TEST(RipSideFiles, NamesTheFileBesideTheFirstTrack) {
  // Only the last part of the expanded template is used, so "%1\\logs\\%2" and "../../%2" both end
  // as Live.log. %A falls back to the track artist when there is no album artist.
  const SideFileCase cases[] = {
      {"default, titles not split: the artist", "%A - %2", "", "Live", ".log", "/music/AC_DC/Live/AC_DC - Live.log"},
      {"default, titles split: the album artist", "%A - %2", "Various", "Live", ".log",
       "/music/AC_DC/Live/Various - Live.log"},
      {"extension without its dot", "%A - %2", "", "Live", "cue", "/music/AC_DC/Live/AC_DC - Live.cue"},
      {"a folder part stays beside the tracks", "%1\\logs\\%2", "", "Live", ".log", "/music/AC_DC/Live/Live.log"},
      {"an empty name is the disc id", "%2", "", "", ".log", "/music/AC_DC/Live/7a0b2c09.log"},
      {"no climbing out", "../../%2", "", "Live", ".log", "/music/AC_DC/Live/Live.log"},
  };
  for (const SideFileCase& c : cases) {
    RipTask task = FirstTrack();
    task.albumArtist = c.albumArtist;
    task.album = c.album;
    cd::RipConfig config;
    config.LogFileFormatString = c.logTemplate;
    EXPECT_EQ(SideFilePath(task, config, c.extension), std::filesystem::path(c.expected)) << c.what;
  }
}

TEST(RipSideFiles, KeepsALongNameWithinOneEntry) {
  RipTask task = FirstTrack();
  // 400 bytes exceed the 255 that a file name may have. The cut has to fall on the stem, or the
  // extension would be lost.
  task.album = std::string(400, 'a');
  const std::filesystem::path path = SideFilePath(task, cd::RipConfig{}, ".log");
  EXPECT_LE(path.filename().string().size(), 255u);
  EXPECT_EQ(path.extension(), ".log");
}

}  // namespace
}  // namespace quaverly::rip
