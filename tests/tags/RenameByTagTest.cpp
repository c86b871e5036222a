/*
 * Checks the ID3 genre table against TagLib's own list, the mapping from tag text to file name,
 * and the rename built on it. The rename tests work on real files in a temporary folder and pass
 * in the function that picks a free name, so a test can step in between the choice of a name and
 * the rename itself.
 */
#include <gtest/gtest.h>
#include <taglib/id3v1genres.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "pipeline/ConversionJob.h"
#include "support/TempDir.h"
#include "tags/Id3Genres.h"
#include "tags/RenameByTag.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

TEST(Id3Genres, MatchTheListAnIndependentLibraryKeeps) {
  // Where this list keeps the classic spelling and the library a newer one.
  const std::map<int, std::string> ours = {
      {29, "Jazz+Funk"},  {40, "Alt. Rock"},   {67, "Psychadelic"}, {81, "Folk-Rock"}, {85, "Bebob"},
      {90, "Avantgarde"}, {123, "Acapella"},   {125, "Dance Hall"}, {129, "Hardcore"}, {132, "BritPop"},
      {146, "JPop"},
  };
  const TagLib::StringList theirs = TagLib::ID3v1::genreList();
  // TagLib's list may be longer than this table but not shorter, because the loop indexes both by
  // the same number.
  ASSERT_GE(theirs.size(), kId3GenreCount);
  for (std::size_t i = 0; i < kId3GenreCount; ++i) {
    // Stops before a null entry is compared with a std::string, which would be undefined.
    ASSERT_NE(kId3Genres[i], nullptr) << i;
    const auto spelled = ours.find(static_cast<int>(i));
    EXPECT_EQ(kId3Genres[i], spelled != ours.end() ? spelled->second : theirs[static_cast<unsigned>(i)].to8Bit(true))
        << i;
  }
  EXPECT_STREQ(Id3GenreName(147), "Synthpop");
  EXPECT_EQ(Id3GenreName(148), nullptr);
  EXPECT_EQ(Id3GenreName(-1), nullptr);
}

TEST(RenameByTag, NameFromTag) {
  // Each replaced character becomes one underscore, without merging: the four in a row after the x
  // give four underscores.
  const std::pair<const char*, const char*> cases[] = {
      {"A/B: C?", "A_B_ C_"},
      {"<x>|*\"y\"", "_x____y_"},
      {"", "未知"},
      {"a\\b", "a\\b"},  // an ordinary character here, not a folder separator
      {"..", ".."},
      {"流行/歌", "流行_歌"},
  };
  for (const auto& [tag, name] : cases) EXPECT_EQ(NameFromTag(tag), name) << tag;
}

TEST(RenameByTag, NeverReplacesAFileThatAppearsMeanwhile) {
  test::TempDir dir;
  test::WriteTextFile(dir.path() / "01.mp3", "audio");
  test::WriteTextFile(dir.path() / "T.mp3", "taken");
  int calls = 0;
  // The first free name is taken by someone else just before the rename.
  const auto racingUniqueName = [&](const std::string& path) {
    // The first call skips the taken T.mp3 and yields T_001.mp3, which is then created here. The
    // rename has to notice that and ask again, and the second call yields T_002.mp3.
    const std::string next = MakeUniqueTargetName(path);
    if (calls++ == 0) test::WriteTextFile(next, "intruder");
    return next;
  };
  const RenameOutcome outcome = RenameFileByTag(dir / "01.mp3", "T", "mp3", racingUniqueName);
  ASSERT_TRUE(outcome) << outcome.error.message();
  EXPECT_EQ(outcome.newPath, dir / "T_002.mp3");
  EXPECT_EQ(test::ReadTextFile(dir.path() / "T.mp3"), "taken");
  EXPECT_EQ(test::ReadTextFile(dir.path() / "T_001.mp3"), "intruder");
  EXPECT_EQ(test::ReadTextFile(dir.path() / "T_002.mp3"), "audio");
  EXPECT_FALSE(fs::exists(dir.path() / "01.mp3"));
}

TEST(RenameByTag, FailureLeavesTheFileAlone) {
  test::TempDir dir;
  test::WriteTextFile(dir.path() / "01.mp3", "audio");
  // 252 bytes and ".mp3" are one byte more than a name may hold.
  const RenameOutcome tooLong = RenameFileByTag(dir / "01.mp3", std::string(252, 'x'), "mp3", MakeUniqueTargetName);
  EXPECT_FALSE(tooLong);
  const RenameOutcome gone = RenameFileByTag(dir / "02.mp3", "T", "mp3", MakeUniqueTargetName);
  EXPECT_FALSE(gone);
  // The folder holds just the original: neither failure leaves a placeholder or partial file.
  EXPECT_EQ(test::FileNames(dir.path()), std::vector<std::string>{"01.mp3"});
}

}  // namespace
}  // namespace quaverly
