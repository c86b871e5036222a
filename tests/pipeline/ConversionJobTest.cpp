#include <gtest/gtest.h>

#include "pipeline/Bitrates.h"
#include "pipeline/ConversionJob.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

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

// Kept sub-folders: a source below the root keeps its path under the
// output folder; the folders are made only for the conversion and never
// above the output folder.
TEST(BuildConversionJob, KeptSubFoldersAndTheirCreation) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  for (const char* name : {"a.wav", "x/b.wav", "x/y/c.wav"}) {
    fs::create_directories((in / name).parent_path());
    test::WriteTextFile(in / name, "");
  }
  const fs::path outside = dir.path() / "outside.wav";
  test::WriteTextFile(outside, "");
  fs::create_directory(out);
  JobInput input{{in / "a.wav", in / "x/b.wav", in / "x/y/c.wav", outside}, "mp3", false, out, in};
  const ConversionJob job = BuildConversionJob(input);
  ASSERT_EQ(job.size(), 4u);
  EXPECT_EQ(job[0].target, out / "a.mp3");
  EXPECT_EQ(job[0].createFoldersBelow, "");
  EXPECT_EQ(job[1].target, out / "x/b.mp3");
  EXPECT_EQ(job[2].target, out / "x/y/c.mp3");
  EXPECT_EQ(job[2].createFoldersBelow, out.string());
  EXPECT_EQ(job[3].target, out / "outside.mp3") << "a source outside the root lands flat";

  const ResultOf<std::vector<std::string>> made = CreateTargetFolders(job[2]);
  ASSERT_TRUE(made.ok()) << made.text();
  EXPECT_EQ(*made, (std::vector<std::string>{out / "x", out / "x/y"}));
  EXPECT_TRUE(fs::is_directory(out / "x/y"));
  EXPECT_TRUE(CreateTargetFolders(job[1])->empty()) << "already there";
  RemoveEmptyFolders(*made);
  EXPECT_FALSE(fs::exists(out / "x"));

  fs::remove(out);
  const ResultOf<std::vector<std::string>> noOutput = CreateTargetFolders(job[2]);
  EXPECT_FALSE(noOutput.ok());
  EXPECT_FALSE(fs::exists(out)) << "the output folder itself is never made";
}

}  // namespace
}  // namespace quaverly
