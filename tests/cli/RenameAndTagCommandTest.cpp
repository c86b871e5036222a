/*
 * Checks the rename and tag commands on real files made by outside encoders. Each test builds its
 * songs in one temporary folder, runs the program with its settings in another, and then looks at
 * the exit status, the messages, the names left in the folder and the tags as ffprobe or mutagen
 * reads them. Status 1 stands for a file that could not be handled and 2 for wrong usage. Failure
 * cases also check that the files kept their old names or content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "TagTestFiles.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Unwritable.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;
using Tags = std::map<std::string, std::string>;

// The subcommand is the caller's first argument here, so one helper serves rename, tag and info.
test::ProcessResult Cli(const test::TempDir& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + (home / "config"), "XDG_DATA_HOME=" + (home / "data"),
                             (test::ProgramDir() / "quaverly-cli").string()});
  return test::RunProgram(args);
}

// The names in `folder`, without the WAV sources the encoders left there.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  // Directory order is unspecified, so the names are sorted before they are compared. Subfolders
  // are listed too.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() != ".wav") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TagAndRenameCommands : public ::testing::Test {
 protected:
  test::TempDir home_;
  test::TempDir dir_;
};

TEST_F(TagAndRenameCommands, RenameByTitleReplacesCharactersAndStaysInTheFolder) {
  // The folder A_B must still be there afterwards, with the renamed file beside it and not inside
  // it.
  fs::create_directories(dir_.path() / "sub" / "A_B");
  const fs::path mp3 = dir_.path() / "sub" / "01.mp3";
  // The slash, colon and question mark each become an underscore while the space stays: "A/B: C?"
  // gives "A_B_ C_".
  ASSERT_TRUE(test::MakeLameMp3(mp3, 0.5, {"A/B: C?", "", "", "", "", "", ""}));
  const test::ProcessResult r = Cli(home_, {"rename", "--by", "title", mp3.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path renamed = dir_.path() / "sub" / "A_B_ C_.mp3";
  EXPECT_EQ(r.out, mp3.string() + " -> " + renamed.string() + "\n");
  EXPECT_EQ(FolderNames(dir_.path() / "sub"), (std::vector<std::string>{"A_B", "A_B_ C_.mp3"}));
  // Only the file name is changed; the tag keeps the characters a name cannot hold.
  EXPECT_EQ(test::ProbeTags(renamed).at("title"), "A/B: C?");
}

TEST_F(TagAndRenameCommands, TakenNamesGetTheNextSuffix) {
  // A file already named after its title, and two files without artist.
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "Song.mp3", 0.5, {"Song", "", "", "", "", "", ""}));
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "a.mp3", 0.5, {"A", "", "", "", "", "", ""}));
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "b.mp3", 0.5, {"B", "", "", "", "", "", ""}));
  // The file's own present name counts as taken, so Song.mp3 becomes Song_001.mp3 instead of
  // staying put.
  EXPECT_EQ(Cli(home_, {"rename", "--by", "title", dir_ / "Song.mp3"}).exitCode, 0);
  // Without an artist both files fall back to the same word. The first takes the plain name, and
  // the second, handled after it in the same run, gets _001.
  const test::ProcessResult r = Cli(home_, {"rename", "--by", "artist", dir_ / "a.mp3", dir_ / "b.mp3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir_ / "a.mp3" + " -> " + dir_ / "未知.mp3" + "\n" + dir_ / "b.mp3" + " -> " + dir_ / "未知_001.mp3" + "\n");
  EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"Song_001.mp3", "未知.mp3", "未知_001.mp3"}));
  // The title shows that the suffixed file is b.mp3, so neither file overwrote the other.
  EXPECT_EQ(test::ProbeTags(dir_ / "未知_001.mp3").at("title"), "B");
}

TEST_F(TagAndRenameCommands, FailedRenameIsReportedAndChangesNothing) {
  // 252 letters and ".mp3" make 256 bytes, one more than the 255 that common Linux file systems
  // allow in a name, so the rename itself fails.
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "01.mp3", 0.5, {std::string(252, 'x'), "", "", "", "", "", ""}));
  // One call has two kinds of failure, and both must be reported: the first does not stop the
  // second from being tried.
  const test::ProcessResult r = Cli(home_, {"rename", "--by", "title", dir_ / "01.mp3", dir_ / "gone.mp3"});
  EXPECT_EQ(r.exitCode, 1);
  // The arrow line is printed for completed renames, so there must be none.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot rename " + dir_ / "01.mp3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no such file: " + dir_ / "gone.mp3"), std::string::npos) << r.err;
  EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"01.mp3"});
}

TEST_F(TagAndRenameCommands, UsageErrors) {
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "01.mp3", 0.5, {"T", "", "", "", "", "", ""}));
  // In order: no --by, an unknown --by key, no file to rename, no field to set, a field without a
  // value, no file to tag, and an unknown field.
  const std::vector<std::vector<std::string>> calls = {
      {"rename", dir_ / "01.mp3"},
      {"rename", "--by", "year", dir_ / "01.mp3"},
      {"rename", "--by", "title"},
      {"tag", dir_ / "01.mp3"},
      {"tag", "--title"},
      {"tag", "--title", "X"},
      {"tag", "--mood", "X", dir_ / "01.mp3"},
  };
  // Each call has at least two words, which the message's call[1] relies on.
  for (const auto& call : calls) EXPECT_EQ(Cli(home_, call).exitCode, 2) << call[1];
  // Wrong usage must be noticed before a file is touched: name and title are as they were made.
  EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"01.mp3"});
  EXPECT_EQ(test::ProbeTags(dir_ / "01.mp3").at("title"), "T");
}

// Each kind made by its own encoder; ffprobe reads the result.
TEST_F(TagAndRenameCommands, TagSetsOnlyTheGivenFieldsOnEveryKind) {
  const test::ToolTags before{"Old Title", "Old Artist", "Old Album", "2003", "4", "Jazz", "Old remark"};
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "a.mp3", 0.5, before));
  ASSERT_TRUE(test::MakeFfmpegWmaWith(dir_ / "b.wma", 0.5, before));
  ASSERT_TRUE(test::MakeOggencOgg(dir_ / "c.ogg", 0.5, before));
  // An option given with an empty text clears its field, while a field whose option is absent
  // keeps its old value. The comment tests the first and the title, artist and album the second.
  const test::ProcessResult r =
      Cli(home_, {"tag", "--genre", "流行", "--track", "9", "--comment", "", dir_ / "a.mp3", dir_ / "b.wma", dir_ / "c.ogg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* file : {"a.mp3", "b.wma", "c.ogg"}) {
    const Tags tags = test::ProbeTags(dir_ / file);
    // A cleared field may be missing from ffprobe's list; that reads as empty here instead of
    // making at() throw.
    const auto value = [&](const char* key) { return tags.count(key) ? tags.at(key) : std::string(); };
    EXPECT_EQ(value("title"), "Old Title") << file;
    EXPECT_EQ(value("artist"), "Old Artist") << file;
    EXPECT_EQ(value("album"), "Old Album") << file;
    EXPECT_EQ(value("genre"), "流行") << file;
    EXPECT_EQ(value("track"), "9") << file;
    EXPECT_EQ(value("comment"), "") << file;
  }
}

TEST_F(TagAndRenameCommands, TagWritesTheNewerFieldsAndACoverThatInfoShows) {
  const std::string flac = dir_ / "a.flac";
  ASSERT_EQ(test::RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=0.3", flac}).exitCode, 0);
  // The 8-byte PNG signature and 92 filler bytes make the 100 bytes that info must report. The
  // type has to come from the signature, since no real picture follows.
  test::WriteTextFile(dir_ / "front.png", std::string("\x89PNG\r\n\x1a\n") + std::string(92, 'p'));
  test::ProcessResult r = Cli(home_, {"tag", "--album-artist", "Various", "--disc", "2/3", "--composer", "Someone",
                                      "--cover", dir_ / "front.png", flac});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Cli(home_, {"info", "--json", flac});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* shown : {"\"type\": \"flac\"", "\"album_artist\": \"Various\"", "\"disc\": \"2/3\"",
                            "\"composer\": \"Someone\"", "\"cover\": \"image/png, 100 bytes\""})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;

  // What is not an image is refused and the file stays as it was.
  test::WriteTextFile(dir_ / "notes.txt", "not an image");
  // The whole file is kept for comparison, so the valid --title in the same call must not have
  // been written either when the cover is refused.
  const std::string before = test::ReadTextFile(flac);
  r = Cli(home_, {"tag", "--title", "T", "--cover", dir_ / "notes.txt", flac});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is not a JPEG, PNG or GIF image"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadTextFile(flac), before);
}

TEST_F(TagAndRenameCommands, RenameWorksOnWmaAndOgg) {
  // The colon and star are replaced in the new names but must survive in the tags, as the last two
  // checks show.
  ASSERT_TRUE(test::MakeFfmpegWmaWith(dir_ / "b.wma", 0.5, {"T", "Artist:1", "Album*1", "", "", "", ""}));
  ASSERT_TRUE(test::MakeOggencOgg(dir_ / "c.ogg", 0.5, {"T", "Artist:2", "Album*2", "", "", "", ""}));
  EXPECT_EQ(Cli(home_, {"rename", "--by", "artist", dir_ / "b.wma"}).exitCode, 0);
  EXPECT_EQ(Cli(home_, {"rename", "--by", "album", dir_ / "c.ogg"}).exitCode, 0);
  EXPECT_EQ(FolderNames(dir_.path()), (std::vector<std::string>{"Album_2.ogg", "Artist_1.wma"}));
  EXPECT_EQ(test::ProbeTags(dir_ / "Album_2.ogg").at("artist"), "Artist:2");
  EXPECT_EQ(test::ProbeTags(dir_ / "Artist_1.wma").at("album"), "Album*1");
}

// A save that does not reach the file is an error that names it; the
// other files are still tagged.
TEST_F(TagAndRenameCommands, TagSaveThatCannotReachTheFileFails) {
  const fs::path locked = dir_.path() / "locked";
  fs::create_directories(locked);
  const test::ToolTags before{"Old", "", "", "", "", "", ""};
  ASSERT_TRUE(test::MakeLameMp3(locked / "a.mp3", 0.5, before));
  ASSERT_TRUE(test::MakeOggencOgg(locked / "b.ogg", 0.5, before));
  ASSERT_TRUE(test::MakeLameMp3(dir_ / "free.mp3", 0.5, before));
  // The encoders leave their WAV sources behind; these have to go while the folder can still be
  // written.
  for (const auto& e : fs::directory_iterator(locked))
    if (e.path().extension() == ".wav") fs::remove(e.path());
  // This comes after the songs are made and cleaned up, since nothing can be created or removed in
  // the folder once it is locked.
  const test::Unwritable readOnly(locked);
  if (!readOnly.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  // The writable file is last, so its new title proves that two failed saves before it did not end
  // the run.
  const test::ProcessResult r =
      Cli(home_, {"tag", "--title", "New", (locked / "a.mp3").string(), (locked / "b.ogg").string(), dir_ / "free.mp3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot save the tags of " + (locked / "a.mp3").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cannot save the tags of " + (locked / "b.ogg").string()), std::string::npos) << r.err;
  // A failed save must leave the old tags readable, not a half-written file.
  EXPECT_EQ(test::ProbeTags((locked / "a.mp3").string()).at("title"), "Old");
  EXPECT_EQ(test::ProbeTags(dir_ / "free.mp3").at("title"), "New");
}

// FFmpeg and other programs keep a field under further names beside the
// standard one; an edit leaves none of them with the old value (read back
// by mutagen, which lists every entry).
TEST_F(TagAndRenameCommands, WmaEditReplacesEveryEntryOfTheField) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  const std::string wma = dir_ / "a.wma";
  ASSERT_TRUE(test::MakeFfmpegWmaWith(wma, 0.5, {"Old", "Old", "Album", "1999", "", "", ""}));
  // The lower-case names are separate entries beside the standard Title, Author and WM/Year, and
  // start with the same old values.
  const std::string addAliases =
      "import sys\nfrom mutagen.asf import ASF, ASFUnicodeAttribute as U\nf = ASF(sys.argv[1])\n"
      "f['title'] = [U('Old')]\nf['artist'] = [U('Old')]\nf['date'] = [U('1999')]\nf['year'] = [U('1999')]\n"
      "f.save()\n";
  ASSERT_EQ(test::RunProgram({"/usr/bin/python3", "-c", addAliases, wma}).exitCode, 0);
  // The album is not given, so its entry must come through unchanged; the last check looks for it.
  const test::ProcessResult r = Cli(home_, {"tag", "--title", "New", "--artist", "New", "--year", "2024", wma});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Prints one name=value line for each value, so a name holding several values shows them all.
  const std::string dump =
      "import sys\nfrom mutagen.asf import ASF\nf = ASF(sys.argv[1])\n"
      "for k in sorted(f.keys()):\n  for v in f[k]: print(k + '=' + str(v))\n";
  const test::ProcessResult tags = test::RunProgram({"/usr/bin/python3", "-c", dump, wma});
  ASSERT_EQ(tags.exitCode, 0) << tags.err;
  // Searching for the old values with only "=" before them catches them under whatever name they
  // remain.
  EXPECT_EQ(tags.out.find("=Old"), std::string::npos) << tags.out;
  EXPECT_EQ(tags.out.find("=1999"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("Title=New"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("Author=New"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("WM/Year=2024"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("WM/AlbumTitle=Album"), std::string::npos) << tags.out;
}

}  // namespace
}  // namespace quaverly
