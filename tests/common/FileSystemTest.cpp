/*
 * Runs the file helpers on real files in temporary folders: an existence check whose answer for an
 * unreadable status the caller picks, a rename that refuses a taken name, and the making of a
 * per-user private folder. RenameNoReplace returns 0 or an errno value, while PrivateTempFolder
 * returns the path or an error text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
  // The two answers differ for loop/child alone, because ELOOP does not tell whether the file is
  // there. A path through a plain file counts as absent either way, and a dangling link counts as
  // present because the link itself exists.
  for (const auto& c : cases) {
    EXPECT_EQ(PathExists(root / c.name, IfUnreadable::Present), c.present) << c.name;
    EXPECT_EQ(PathExists(root / c.name, IfUnreadable::Missing), c.missing) << c.name;
  }
}

TEST(FileSystem, RenameNoReplaceLeavesATakenNameAlone) {
  test::TempDir root;
  WriteTextFile(root.path() / "temp", "mine");
  WriteTextFile(root.path() / "taken", "theirs");
  // A refused rename has to leave both files as they were, so both contents are checked.
  EXPECT_EQ(RenameNoReplace(root / "temp", root / "taken"), EEXIST);
  EXPECT_EQ(ReadTextFile(root.path() / "taken"), "theirs");
  EXPECT_EQ(ReadTextFile(root.path() / "temp"), "mine");
  EXPECT_EQ(RenameNoReplace(root / "temp", root / "free"), 0);
  EXPECT_EQ(ReadTextFile(root.path() / "free"), "mine");
  EXPECT_FALSE(fs::exists(root.path() / "temp"));
  // The successful rename above moved "temp" away, so now the source is what is missing.
  EXPECT_EQ(RenameNoReplace(root / "temp", root / "other"), ENOENT);
}

// Uses symlink_status so that a link is judged itself and not through its target.
fs::perms ModeOf(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::mask; }

TEST(FileSystem, PrivateTempFolderIsTheUsersOwnWithMode0700) {
  test::TempDir root;
  // The user id in the name keeps users of one temporary root apart: id 1000 gets quaverly-1000.
  const fs::path expected = root.path() / ("quaverly-" + std::to_string(::getuid()));
  ResultOf<fs::path> made = PrivateTempFolder(root.path());
  ASSERT_TRUE(made) << made.text();
  EXPECT_EQ(*made, expected);
  EXPECT_EQ(ModeOf(expected), fs::perms::owner_all);
  // An existing folder of the user's that others could enter is closed again.
  fs::permissions(expected, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  ASSERT_TRUE(PrivateTempFolder(root.path()));
  EXPECT_EQ(ModeOf(expected), fs::perms::owner_all);
  // A temporary folder the settings name that is not there yet is made.
  const fs::path missing = root.path() / "not" / "yet";
  made = PrivateTempFolder(missing);
  ASSERT_TRUE(made) << made.text();
  EXPECT_EQ(ModeOf(*made), fs::perms::owner_all);
}

TEST(FileSystem, PrivateTempFolderRefusesALinkOrAFileAtItsName) {
  test::TempDir root;
  const fs::path name = root.path() / ("quaverly-" + std::to_string(::getuid()));
  fs::create_directory(root.path() / "planted");
  // Open to everyone on purpose: if the call followed the link and tightened the mode, the check
  // at the end of the loop would show it.
  fs::permissions(root.path() / "planted", fs::perms::all);
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "file");
    if (link)
      fs::create_directory_symlink(root.path() / "planted", name);
    else
      WriteTextFile(name, "x");
    ResultOf<fs::path> made = PrivateTempFolder(root.path());
    ASSERT_FALSE(made);
    EXPECT_NE(made.text().find(name.string()), std::string::npos) << made.text();
    EXPECT_EQ(ModeOf(root.path() / "planted"), fs::perms::all);  // the link's target left as it was
    // Removes the link itself, not the folder behind it, and frees the name for the second round.
    fs::remove(name);
  }
}

}  // namespace
}  // namespace quaverly
