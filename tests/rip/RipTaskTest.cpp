/*
 * Checks how a disc, a list of ticked tracks and the settings become rip tasks with sector ranges,
 * tags and target paths. BuildRipTasks also writes to the settings it is given: it stores the
 * output folder with a closing slash and the encoder type for the chosen format. Notes go to an
 * optional callback, while bad arguments make the whole call fail.
 */
#include <gtest/gtest.h>

#include "cd/CDInfo.h"
#include "cd/RipSettings.h"
#include "rip/RipTask.h"

namespace quaverly::rip {
namespace {

// Three audio tracks and a data track in a second session.
cd::CDInfo MakeDisc() {
  cd::CDInfo disc;
  const int32_t starts[] = {0, 18002, 30000, 52000, 60000};
  const uint8_t flags[] = {0x10, 0x10, 0x10, 0x14, 0x14};
  // The fifth entry, numbered 0xAA, is the lead-out: its start marks the end of track 4, and
  // trackCount leaves it out.
  for (int i = 0; i < 5; ++i) {
    disc.tracks[i].trackNumber = static_cast<uint8_t>(i < 4 ? i + 1 : 0xAA);
    disc.tracks[i].flags = flags[i];
    disc.tracks[i].startSector = starts[i];
  }
  disc.trackCount = 4;
  disc.Init();
  // Set after Init, so that these values stand whatever Init itself works out.
  disc.discId = 0x2a04c504;
  disc.volumeId = 0xabcdef;
  disc.artist = "AC/DC";
  disc.title = "Live";
  disc.year = "1992";
  disc.tracks[0].title = "Thunderstruck";
  disc.tracks[1].title = "Guest / Song?";
  return disc;
}

TEST(RipTasks, OneTaskPerTickedAudioTrackNamedByTheTemplate) {
  const cd::CDInfo disc = MakeDisc();
  cd::RipConfig config;
  std::vector<std::string> notes;
  // Track 4 is ticked as well, but a data track is passed over with a note and is no error. Track
  // 3 then counts as the last audio track, although the disc has four tracks.
  auto tasks = BuildRipTasks(disc, {1, 2, 3, 4}, config, "/music/out", 2, [&](const std::string& n) { notes.push_back(n); });
  ASSERT_TRUE(tasks.ok()) << tasks.text();
  ASSERT_EQ(tasks->size(), 3u);
  // Before the data track: the last audio track, for AccurateRip.
  EXPECT_FALSE((*tasks)[1].lastAudioTrack);
  EXPECT_TRUE((*tasks)[2].lastAudioTrack);
  EXPECT_EQ(config.MP3OutputDir, "/music/out/");
  EXPECT_EQ(config.EncoderType, kEncoderMp3);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "Track 4 is a data track and is not ripped");

  const RipTask& first = (*tasks)[0];
  EXPECT_EQ(first.trackNumber, 1);
  EXPECT_EQ(first.trackCount, 4);
  EXPECT_EQ(first.startSector, 0);
  // One sector before track 2 starts: 18002 - 1.
  EXPECT_EQ(first.endSector, 18001);
  EXPECT_EQ(first.discId, 0x2a04c504u);
  EXPECT_EQ(first.volumeId, 0xabcdefu);
  EXPECT_EQ(first.artist, "AC/DC");
  EXPECT_EQ(first.album, "Live");
  EXPECT_EQ(first.year, "1992");
  EXPECT_EQ(first.genre, "");
  EXPECT_EQ(first.albumArtist, "");
  EXPECT_EQ(first.outputFolder, "/music/out/AC_DC/Live/");
  EXPECT_EQ(first.targetPath, "/music/out/AC_DC/Live/01-Thunderstruck.mp3");
  EXPECT_EQ(first.targetKind, "mp3");
  // Without splitting the separator is cleaned like any other.
  EXPECT_EQ((*tasks)[1].targetPath, "/music/out/AC_DC/Live/02-Guest _ Song_.mp3");
}

// "Guest / Song?" is split at the slash into artist and title. The first title has no separator,
// so that track keeps the disc's artist. Tags keep their characters, and only the path has them
// replaced.
TEST(RipTasks, SplitTrackNamesGiveTheArtistAndTheAlbumArtist) {
  const cd::CDInfo disc = MakeDisc();
  cd::RipConfig config;
  config.SplitTrackName = 1;
  config.FileFormatString = "%A\\%1 - %4";
  // An empty callback is allowed; notes are then dropped.
  auto tasks = BuildRipTasks(disc, {1, 2}, config, "/out/", 0, {});
  ASSERT_TRUE(tasks.ok());
  EXPECT_EQ((*tasks)[0].artist, "AC/DC");
  EXPECT_EQ((*tasks)[0].albumArtist, "AC/DC");
  EXPECT_EQ((*tasks)[1].artist, "Guest");
  EXPECT_EQ((*tasks)[1].title, "Song?");
  EXPECT_EQ((*tasks)[1].targetPath, "/out/AC_DC/Guest - Song_.wav");
  EXPECT_EQ((*tasks)[1].targetKind, "wav");
  EXPECT_EQ(config.EncoderType, kEncoderWav);
}

TEST(RipTasks, ATemplateOutsideTheOutputFolderIsCutBackWithANote) {
  cd::CDInfo disc = MakeDisc();
  std::string longTitle;
  // The character takes three bytes in UTF-8, which makes the title 300 bytes long.
  for (int i = 0; i < 100; ++i) longTitle += "曲";
  disc.tracks[0].title = longTitle;
  cd::RipConfig config;
  config.FileFormatString = "..\\..\\%4";
  std::vector<std::string> notes;
  auto tasks = BuildRipTasks(disc, {1}, config, "/out", 3, [&](const std::string& n) { notes.push_back(n); });
  ASSERT_TRUE(tasks.ok());
  const auto& target = (*tasks)[0].targetPath;
  EXPECT_EQ(target.parent_path(), "/out");
  // 249 bytes are 83 whole characters, and ".ogg" brings the name to 253. One more character would
  // give 256, over the limit of 255, and a cut inside a character would leave broken UTF-8.
  EXPECT_EQ(target.filename().string(), longTitle.substr(0, 249) + ".ogg");
  // Shortening the title adds no note of its own; the single one is about the folder.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("reaches outside the output folder"), std::string::npos) << notes[0];
}

TEST(RipTasks, EncoderNumbersAndRefusals) {
  // The format is the position in the user's list, the result the encoder's own number. The two
  // orders are unrelated, so the pairs are spelled out.
  EXPECT_EQ(EncoderTypeForOutputFormat(0).value(), 10);
  EXPECT_EQ(EncoderTypeForOutputFormat(1).value(), 7);
  EXPECT_EQ(EncoderTypeForOutputFormat(2).value(), 0);
  EXPECT_EQ(EncoderTypeForOutputFormat(3).value(), 12);
  EXPECT_EQ(EncoderTypeForOutputFormat(4).value(), 15);
  EXPECT_EQ(EncoderTypeForOutputFormat(5).value(), 16);
  EXPECT_FALSE(EncoderTypeForOutputFormat(6).ok());
  const cd::CDInfo disc = MakeDisc();
  cd::RipConfig config;
  EXPECT_FALSE(BuildRipTasks(disc, {1}, config, "", 2, {}).ok());
  EXPECT_FALSE(BuildRipTasks(disc, {1}, config, "/out", 9, {}).ok());
  // A disc without a table of contents has no tracks.
  cd::CDInfo empty;
  // A negative count must be taken as no tracks, giving an empty list and no error, even though
  // track 1 is ticked.
  empty.trackCount = -1;
  auto none = BuildRipTasks(empty, {1}, config, "/out", 2, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quaverly::rip
