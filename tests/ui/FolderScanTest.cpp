/*
 * Builds a small tree in a temporary folder and compares the exact list ScanMediaFiles returns
 * with and without recursion, then checks that a cancel callback makes it fail.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TempDir.h"
#include "ui/FolderLoader.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;

TEST(ScanMediaFiles, RecursesIntoRealFoldersOnly) {
  test::TempDir root;
  const fs::path dir = root.path();
  fs::create_directories(dir / "sub");
  test::WriteTextFile(dir / "a.wav", "");
  // The mixed-case names b.WMA and d.Flac are both expected in the result, so extensions match
  // whatever their case.
  test::WriteTextFile(dir / "sub" / "b.WMA", "");
  test::WriteTextFile(dir / "c.txt", "");
  test::WriteTextFile(dir / "d.Flac", "");
  test::WriteTextFile(dir / "e.m4a", "");
  test::WriteTextFile(dir / "flac", "");  // no extension
  fs::create_symlink(dir / "a.wav", dir / "link.mp3");  // a link to a file is a file
  fs::create_directory_symlink(dir, dir / "sub" / "loop");
  fs::create_directory_symlink(dir / "sub", dir / "again");
  ASSERT_EQ(mkfifo((dir / "pipe.ogg").c_str(), 0600), 0);  // reading it would block

  const auto never = [] { return false; };
  std::vector<std::string> paths;
  ASSERT_TRUE(ScanMediaFiles(dir.string(), true, never, paths));
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "a.wav", dir / "d.Flac", dir / "e.m4a", dir / "link.mp3",
                                              dir / "sub" / "b.WMA"}));
  // The vector still holds the five earlier paths, so this exact match also requires the scan to
  // replace old contents instead of appending to them.
  ASSERT_TRUE(ScanMediaFiles(dir.string(), false, never, paths));
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "a.wav", dir / "d.Flac", dir / "e.m4a", dir / "link.mp3"}));
  EXPECT_FALSE(ScanMediaFiles(dir.string(), true, [] { return true; }, paths));
}

}  // namespace
}  // namespace quaverly::ui
