/*
 * Runs TransferFiles on real folders and checks what is on disk afterwards. Each test builds a
 * small tree, passes source paths, a target folder, a mode and a callback that answers conflicts,
 * then looks at both sides and usually at the returned errors. Where no conflict is expected the
 * callback often answers Cancel, so a stray question would stop the transfer and fail the checks
 * on the files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/TempDir.h"
#include "files/FileTransfer.h"

namespace quaverly::files {
namespace {
namespace fs = std::filesystem;
using test::ReadTextFile;
using test::WriteTextFile;

// Builds a callback that gives the same answer to every conflict. The counter is captured as a
// pointer, so it must outlive the transfer; null means the questions are not counted.
ConflictPrompt Always(ConflictChoice choice, int* asked = nullptr) {
  return [choice, asked](const Conflict&) {
    if (asked) ++*asked;
    return choice;
  };
}

TEST(FileTransfer, ExistingTargetFollowsTheChoice) {
  const struct {
    ConflictChoice choice;
    const char* target;     // the existing a.wav afterwards
    bool keptBesideIt;      // a_001.wav holds the source
    bool laterSourceMoved;  // b.wav, the next source, was handled
  } cases[] = {{ConflictChoice::Replace, "new", false, true},
               {ConflictChoice::KeepBoth, "old", true, true},
               {ConflictChoice::Skip, "old", false, true},
               {ConflictChoice::Cancel, "old", false, false}};
  // Two modes times four choices give eight runs, each in a fresh folder, because a run changes
  // the files the next one would start from.
  for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
    for (const auto& c : cases) {
      const std::string label = std::to_string(static_cast<int>(c.choice)) + "/" + std::to_string(static_cast<int>(mode));
      test::TempDir root;
      fs::create_directories(root.path() / "from");
      fs::create_directories(root.path() / "to");
      WriteTextFile(root.path() / "from" / "a.wav", "new");
      WriteTextFile(root.path() / "from" / "b.wav", "b");
      WriteTextFile(root.path() / "to" / "a.wav", "old");
      int asked = 0;
      // Order matters: a.wav, the one with a conflict, goes first, so that b.wav shows whether the
      // answer ended the whole transfer or just that file. b.wav has no counterpart in the target,
      // hence a single question.
      const TransferResult result = TransferFiles({root / "from/a.wav", root / "from/b.wav"}, root / "to", mode,
                                                  Always(c.choice, &asked));
      EXPECT_EQ(asked, 1) << label;
      EXPECT_TRUE(result.errors.empty()) << label;
      EXPECT_EQ(result.cancelled, c.choice == ConflictChoice::Cancel) << label;
      EXPECT_EQ(ReadTextFile(root.path() / "to" / "a.wav"), c.target) << label;
      EXPECT_EQ(fs::exists(root.path() / "to" / "a_001.wav"), c.keptBesideIt) << label;
      if (c.keptBesideIt) {
        EXPECT_EQ(ReadTextFile(root.path() / "to" / "a_001.wav"), "new") << label;
      }
      EXPECT_EQ(fs::exists(root.path() / "to" / "b.wav"), c.laterSourceMoved) << label;
      // A move takes the source away only when it was placed.
      const bool placed = c.choice == ConflictChoice::Replace || c.keptBesideIt;
      EXPECT_EQ(fs::exists(root.path() / "from" / "a.wav"), mode == TransferMode::Copy || !placed) << label;
    }
  }
}

TEST(FileTransfer, PastingIntoTheSourceFolderCopiesBesideIt) {
  test::TempDir root;
  WriteTextFile(root.path() / "a.wav", "a");
  // One counter spans all three transfers and must still be 0 at the end: a file meeting itself is
  // not a conflict to ask about.
  int asked = 0;
  TransferResult copy = TransferFiles({root / "a.wav"}, root.path().string(), TransferMode::Copy, Always(ConflictChoice::Cancel, &asked));
  EXPECT_EQ(ReadTextFile(root.path() / "a_001.wav"), "a");
  // The trailing slash must not hide that this is the source's own folder. a_001.wav is taken by
  // now, so the copy becomes a_002.wav.
  copy = TransferFiles({root / "a.wav"}, root.path().string() + "/", TransferMode::Copy, Always(ConflictChoice::Cancel, &asked));
  EXPECT_EQ(ReadTextFile(root.path() / "a_002.wav"), "a");
  // Moving a file to where it already is does nothing, whatever the callback would answer.
  // a_003.wav is the name a needless copy would have taken.
  const TransferResult move = TransferFiles({root / "a.wav"}, root.path().string(), TransferMode::Move, Always(ConflictChoice::Replace, &asked));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(copy.errors.empty() && move.errors.empty());
  EXPECT_EQ(ReadTextFile(root.path() / "a.wav"), "a");
  EXPECT_FALSE(fs::exists(root.path() / "a_003.wav"));
}

TEST(FileTransfer, FoldersTravelWithTheirContents) {
  for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
    test::TempDir root;
    const fs::path album = root.path() / "from" / "Album";
    fs::create_directories(album / "disc 2");
    fs::create_directories(root.path() / "to");
    WriteTextFile(album / "01.wav", "one");
    WriteTextFile(album / "disc 2" / "02.wav", "two");
    fs::create_symlink("01.wav", album / "link.wav");
    // The source path ends in a slash, which leaves its last component empty; the folder must
    // still arrive under the name Album.
    const TransferResult result =
        TransferFiles({album.string() + "/"}, root / "to", mode, Always(ConflictChoice::Cancel));
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(ReadTextFile(root.path() / "to" / "Album" / "disc 2" / "02.wav"), "two");
    // read_symlink fails on a regular file, so this shows that the link travelled as a link, with
    // its relative target unchanged, and not as a copy of 01.wav.
    EXPECT_EQ(fs::read_symlink(root.path() / "to" / "Album" / "link.wav"), "01.wav");
    EXPECT_EQ(fs::exists(album), mode == TransferMode::Copy);
  }
}

TEST(FileTransfer, AFolderOntoAFolderMergesAndAsksPerFile) {
  test::TempDir root;
  fs::create_directories(root.path() / "from" / "Album");
  fs::create_directories(root.path() / "to" / "Album");
  WriteTextFile(root.path() / "from" / "Album" / "01.wav", "new one");
  WriteTextFile(root.path() / "from" / "Album" / "02.wav", "two");
  WriteTextFile(root.path() / "to" / "Album" / "01.wav", "old one");
  std::vector<bool> folders;
  // Replace for a folder means merging into it, not emptying it first, and the files inside then
  // raise their own conflicts. Skipping those keeps the target's version.
  const TransferResult result =
      TransferFiles({root / "from/Album"}, root / "to", TransferMode::Move, [&](const Conflict& c) {
        folders.push_back(c.targetIsFolder);
        return c.targetIsFolder ? ConflictChoice::Replace : ConflictChoice::Skip;
      });
  EXPECT_TRUE(result.errors.empty());
  // The folder is asked about first, then 01.wav; 02.wav is new to the target and raises no
  // question.
  EXPECT_EQ(folders, (std::vector<bool>{true, false}));
  EXPECT_EQ(ReadTextFile(root.path() / "to" / "Album" / "01.wav"), "old one");
  EXPECT_EQ(ReadTextFile(root.path() / "to" / "Album" / "02.wav"), "two");
  // The skipped file stays where it was, and so does its folder.
  EXPECT_EQ(ReadTextFile(root.path() / "from" / "Album" / "01.wav"), "new one");
  EXPECT_FALSE(fs::exists(root.path() / "from" / "Album" / "02.wav"));
}

TEST(FileTransfer, AFileNeverReplacesAFolder) {
  test::TempDir root;
  WriteTextFile(root.path() / "a.wav", "file");
  fs::create_directories(root.path() / "to" / "a.wav");
  // Starts as true so that the check below also fails if the callback is never called.
  bool offered = true;
  // The callback answers Replace although the conflict does not offer it; the folder must survive
  // even then, and the source must stay in place.
  TransferFiles({root / "a.wav"}, root / "to", TransferMode::Move, [&](const Conflict& c) {
    offered = c.CanReplace();
    return ConflictChoice::Replace;
  });
  EXPECT_FALSE(offered);
  EXPECT_TRUE(fs::is_directory(root.path() / "to" / "a.wav"));
  EXPECT_TRUE(fs::exists(root.path() / "a.wav"));
}

TEST(FileTransfer, AFolderCannotGoInsideItself) {
  test::TempDir root;
  fs::create_directories(root.path() / "Album" / "inner");
  WriteTextFile(root.path() / "Album" / "01.wav", "one");
  // Both modes can share one tree because a refused transfer must leave it unchanged. Otherwise
  // the copy would land inside the folder being read.
  for (TransferMode mode : {TransferMode::Copy, TransferMode::Move}) {
    const TransferResult result =
        TransferFiles({root / "Album"}, root / "Album/inner", mode, Always(ConflictChoice::Replace));
    EXPECT_EQ(result.errors.size(), 1u);
    EXPECT_FALSE(fs::exists(root.path() / "Album" / "inner" / "Album"));
    EXPECT_EQ(ReadTextFile(root.path() / "Album" / "01.wav"), "one");
  }
}

TEST(FileTransfer, MovesAcrossFileSystemsCopyThenDelete) {
  // /dev/shm is a tmpfs of its own on most machines.
  struct stat tmp, shm;
  test::TempDir root;
  // The stat calls come first because st_dev may be read only once both have succeeded. On a
  // single file system a plain rename would do, and the copying path would go untested.
  if (::stat(root.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system";
  // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/dev/shm/quaverly-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other = pattern;
  WriteTextFile(other / "a.wav", "file");
  fs::create_directories(other / "Album");
  WriteTextFile(other / "Album" / "01.wav", "one");
  ::chmod((other / "a.wav").c_str(), 0640);
  const TransferResult result =
      TransferFiles({(other / "a.wav").string(), (other / "Album").string()}, root.path().string(), TransferMode::Move,
                    Always(ConflictChoice::Cancel));
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(ReadTextFile(root.path() / "a.wav"), "file");
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a copy that
  // forgot the permissions would show.
  EXPECT_EQ(fs::status(root.path() / "a.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ReadTextFile(root.path() / "Album" / "01.wav"), "one");
  EXPECT_FALSE(fs::exists(other / "a.wav"));
  EXPECT_FALSE(fs::exists(other / "Album"));
  // Nothing temporary is left behind.
  std::size_t entries = 0;
  // Counts only the top level: a.wav and Album make two, and a leftover temporary file there would
  // be a third.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root.path())) ++entries;
  EXPECT_EQ(entries, 2u);
  // This folder is not a TempDir, so it is removed by hand.
  fs::remove_all(other);
}

}  // namespace
}  // namespace quaverly::files
