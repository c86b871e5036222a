#include <gtest/gtest.h>

#include <filesystem>

#include "files/UniqueName.h"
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

}  // namespace
}  // namespace quaverly
