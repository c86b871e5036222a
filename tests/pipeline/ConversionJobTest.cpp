#include <gtest/gtest.h>

#include "pipeline/Bitrates.h"
#include "pipeline/ConversionJob.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

TEST(MakeUniqueTargetName, FindsTheNextFreeSuffix) {
  test::TempDir dir;
  const auto at = [&](const std::string& name) { return dir / name; };
  for (const char* existing : {"song_001.mp3", "a_013.mp3", "x_999.mp3"}) test::WriteTextFile(at(existing), "");
  const std::pair<const char*, const char*> cases[] = {
      {"song.mp3", "song_002.mp3"},      // song_001 is taken
      {"song_007.mp3", "song_008.mp3"},  // continues from its number
      {"a_12.mp3", "a_12_001.mp3"},      // two digits are not a suffix
      {"a_x12.mp3", "a_x12_001.mp3"},
      {"a_012.mp3", "a_014.mp3"},        // a_013 is taken
      {"ab.mp3", "ab_001.mp3"},
      {"x_998.mp3", "x_1000.mp3"},       // past 999 the number grows
      {"a.b.wma", "a.b_001.wma"},        // split at the last dot
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MakeUniqueTargetName(at(in)), at(out)) << in;
}

TEST(MakeUniqueTargetName, DotsInFolderNamesAreNotExtensions) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "v1.2");
  EXPECT_EQ(MakeUniqueTargetName(dir / "v1.2/noext"), dir / "v1.2/noext_001");
}

TEST(ShortenPathForDisplay, CutsLongPathsOnCharacterBoundaries) {
  const std::string p54(54, 'a');
  EXPECT_EQ(ShortenPathForDisplay(p54), p54);
  const std::string p55 = std::string(25, 'x') + "12345" + std::string(25, 'y');
  EXPECT_EQ(ShortenPathForDisplay(p55), std::string(25, 'x') + " ... " + std::string(25, 'y'));
  // 24 ASCII bytes then a three-byte character straddling byte 25.
  // 72 bytes: the head stops before 转, the tail starts on 换 exactly, so
  // 24 + 25 bytes are shown.
  const std::string cjk = std::string(24, 'a') + "转" + std::string(20, 'b') + "换" + std::string(22, 'c');
  EXPECT_EQ(ShortenPathForDisplay(cjk), std::string(24, 'a') + " ... " + "换" + std::string(22, 'c'));
  // One byte more at the end: the tail may not start inside 换.
  EXPECT_EQ(ShortenPathForDisplay(cjk + "d"), std::string(24, 'a') + " ... " + std::string(22, 'c') + "d");
}

TEST(BitrateFromIndex, MapsTheListAndFallsBackTo128) {
  const std::pair<int, uint32_t> cases[] = {{0, 32}, {8, 128}, {13, 320}, {14, 128}, {-1, 128}, {-128, 128}};
  for (const auto& [index, kbps] : cases) EXPECT_EQ(BitrateFromIndex(index), kbps) << index;
}

TEST(BuildConversionJob, NamesTargetsAndDropsVanishedSources) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "in");
  test::WriteTextFile(dir / "in/a.b.wma", "");
  test::WriteTextFile(dir / "in/c.wav", "");
  JobInput input{{dir / "in/a.b.wma", dir / "in/gone.mp3", dir / "in/c.wav"}, "mp3", false, dir / "out"};
  ConversionJob job = BuildConversionJob(input);
  ASSERT_EQ(job.size(), 2u);
  EXPECT_EQ(job[0].target, dir / "out/a.b.mp3");
  EXPECT_EQ(job[1].target, dir / "out/c.mp3");

  input.sameFolder = true;
  job = BuildConversionJob(input);
  EXPECT_EQ(job[1].target, dir / "in/c.mp3");
}

}  // namespace
}  // namespace quaverly
