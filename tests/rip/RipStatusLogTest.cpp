/*
 * Checks the plain text log kept for each disc, in which a line starts with the track number and a
 * letter for its kind. Append adds lines, and RemoveTrack takes out those of one track before it
 * is ripped again. Both return a result that callers must check, since a link or a missing folder
 * makes them fail.
 */
#include <gtest/gtest.h>

#include "rip/RipStatusLog.h"
#include "support/TempDir.h"

namespace quaverly::rip {
namespace {

using quaverly::test::ReadTextFile;
using quaverly::test::TempDir;
using quaverly::test::WriteTextFile;
using Kind = RipStatusLog::Kind;

// The identity is written as eight upper-case hex digits, so the leading zero of 0x0A0B0C0D must
// show.
TEST(RipStatusLog, NamedByDiscIdentityInTheTemporaryFolder) {
  TempDir dir;
  EXPECT_EQ(RipStatusLog(dir.path(), 0x0A0B0C0D).path(), dir.path() / "0A0B0C0D.txt");
}

TEST(RipStatusLog, WritesEveryKindOfLine) {
  TempDir dir;
  const RipStatusLog log(dir.path(), 0x12);
  ASSERT_TRUE(log.Append(1, Kind::kInfo, "start"));
  ASSERT_TRUE(log.Append(1, Kind::kJitter, RipStatusLog::JitterText(100, 126)));
  ASSERT_TRUE(log.Append(1, Kind::kCompleted, "done"));
  ASSERT_TRUE(log.Append(12, Kind::kAborted, "stopped"));
  EXPECT_EQ(ReadTextFile(log.path()),
            "[001][I] : start\n"
            "[001][J] : Jitter error (not corrected!) in sector range 100 to 126\n"
            "[001][C] : done\n"
            "[012][A] : stopped\n");
}

// Lines that belong to no track stay as well, and removing track 2 must not touch "[020]".
TEST(RipStatusLog, RemovingATrackKeepsTheOtherLinesInOrder) {
  TempDir dir;
  const RipStatusLog log(dir.path(), 0x12);
  WriteTextFile(log.path(),
                "[001][I] : one\n[002][I] : two\n[001][C] : one done\n[002][C] : two done\nfree text\n[020][I] : x\n");
  ASSERT_TRUE(log.RemoveTrack(2));
  EXPECT_EQ(ReadTextFile(log.path()), "[001][I] : one\n[001][C] : one done\nfree text\n[020][I] : x\n");
  // Nothing left in the folder but the log itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(RipStatusLog, RemovingFromAMissingLogIsNoError) {
  TempDir dir;
  const RipStatusLog log(dir.path(), 7);
  EXPECT_TRUE(log.RemoveTrack(3));
  // Removing must not create an empty log as a side effect.
  EXPECT_FALSE(std::filesystem::exists(log.path()));
}

TEST(RipStatusLog, ALinkAtTheLogsNameIsNotFollowed) {
  TempDir dir;
  WriteTextFile(dir.path() / "victim", "[001][I] : theirs\n");
  const RipStatusLog log(dir.path(), 7);
  // The victim holds a line of track 1, so a RemoveTrack that followed the link would visibly
  // change it.
  std::filesystem::create_symlink(dir.path() / "victim", log.path());
  EXPECT_FALSE(log.Append(1, Kind::kInfo, "x"));
  EXPECT_FALSE(log.RemoveTrack(1));
  EXPECT_EQ(ReadTextFile(dir.path() / "victim"), "[001][I] : theirs\n");
  // The link itself must stay too, so the log may not be swapped in over it.
  EXPECT_TRUE(std::filesystem::is_symlink(log.path()));
}

TEST(RipStatusLog, AnUnwritableFolderIsReported) {
  TempDir dir;
  const RipStatusLog log(dir.path() / "missing", 7);
  const Result r = log.Append(1, Kind::kInfo, "x");
  EXPECT_FALSE(r);
  // The error text has to name the path, so that the user can tell which folder is at fault.
  EXPECT_NE(r.text().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace quaverly::rip
