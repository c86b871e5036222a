#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/FileSystem.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;
using test::ReadTextFile;
using test::WriteTextFile;

TEST(FileSystem, PathExistsSaysHowAnUnreadableStatusCounts) {
  test::TempDir root;
  WriteTextFile(root.path() / "file", "x");
  fs::create_directory(root.path() / "folder");
  fs::create_symlink(root.path() / "gone", root.path() / "dangling");
  // A link to itself: every path through it fails with ELOOP, even for root.
  fs::create_symlink(root.path() / "loop", root.path() / "loop");
  const struct {
    const char* name;
    bool present;
    bool missing;  // the answers under IfUnreadable::Present and ::Missing
  } cases[] = {
      {"file", true, true},           {"folder", true, true},      {"dangling", true, true},
      {"absent", false, false},       {"file/child", false, false}, {"loop/child", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathExists(root / c.name, IfUnreadable::Present), c.present) << c.name;
    EXPECT_EQ(PathExists(root / c.name, IfUnreadable::Missing), c.missing) << c.name;
  }
}

TEST(FileSystem, RenameNoReplaceLeavesATakenNameAlone) {
  test::TempDir root;
  WriteTextFile(root.path() / "temp", "mine");
  WriteTextFile(root.path() / "taken", "theirs");
  EXPECT_EQ(RenameNoReplace(root / "temp", root / "taken"), EEXIST);
  EXPECT_EQ(ReadTextFile(root.path() / "taken"), "theirs");
  EXPECT_EQ(ReadTextFile(root.path() / "temp"), "mine");
  EXPECT_EQ(RenameNoReplace(root / "temp", root / "free"), 0);
  EXPECT_EQ(ReadTextFile(root.path() / "free"), "mine");
  EXPECT_FALSE(fs::exists(root.path() / "temp"));
  EXPECT_EQ(RenameNoReplace(root / "temp", root / "other"), ENOENT);
}

}  // namespace
}  // namespace quaverly
