/*
 * Runs the local CDDB folder, the CDPlayer.ini section and the batch file against a temporary
 * folder. A LocalStore keeps entries below one folder per category, either as one file per disc
 * (layout 1) or in files that each hold a range of disc ids (layout 0). Searching compares the
 * disc's table of contents with the entry, filling copies the entry into a CDInfo, and storing
 * replaces an older entry of the same disc. The tests mostly write the files by hand and compare
 * the resulting text byte for byte, so order within a file matters too.
 */
#include <gtest/gtest.h>

#include "CddbTestSupport.h"
#include "cddb/CDPlayerFile.h"
#include "cddb/CddbBatch.h"
#include "cddb/LocalAlbumInfo.h"
#include "cddb/LocalStore.h"
#include "cddb/XmcdEntry.h"
#include "tags/Genres.h"
#include "wmformat/LegacyText.h"

namespace quaverly::cddb::test {
namespace {

namespace fs = std::filesystem;
using quaverly::test::ReadTextFile;
using quaverly::test::WriteTextFile;

// A hand-written entry of a three-track disc.
std::string Entry(const std::string& id, const std::vector<int>& offsets, int seconds, const std::string& title) {
  // The offsets go in as given, so callers must already have added the 150 sectors of lead-in: a
  // track at sector 18002 is listed as 18152.
  std::string text = "# xmcd CD database file\n#\n# Track frame offsets:\n";
  for (int o : offsets) text += "#\t" + std::to_string(o) + "\n";
  text += "#\n# Disc length: " + std::to_string(seconds) + " seconds\n#\n# Revision: 1\n#\n";
  return text + "DISCID=" + id + "\nDTITLE=Someone / " + title + "\nTTITLE0=One\nPLAYORDER=\n";
}

class LocalStoreTest : public ::testing::Test {
 protected:
  // id_ is computed from disc_, so disc_ has to stay declared before it. A test that changes
  // disc_.discId later must not use id_ any more.
  LocalStoreTest() : disc_(MakeDisc({0, 18002, 36000}, 50000)), id_(DiscIdText(disc_.discId)) {}
  fs::path Store() const { return dir_.path() / "LocalCDDB"; }
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((Store() / relative).parent_path());
    WriteTextFile(Store() / relative, text);
  }

  TempDir dir_;
  cd::CDInfo disc_;
  std::string id_;
  GenreTable genres_;
};

TEST_F(LocalStoreTest, StoresAndFindsADiscInBothLayouts) {
  for (const int layout : {0, 1}) {
    SCOPED_TRACE(layout);
    // Without this the file of layout 0 would still be there for layout 1, and the list of files
    // below would hold two names.
    fs::remove_all(Store());
    const LocalStore store(Store(), layout);
    cd::CDInfo disc = disc_;
    disc.title = "唱游";
    disc.tracks[1].title = "约定";
    ASSERT_TRUE(disc.SetCategory("jazz"));
    ASSERT_TRUE(store.StoreDisc(disc, genres_));

    // With no range file to join, layout 0 starts one that covers just the first two digits of
    // this id, such as "7fTO7f" for an id beginning with 7f.
    const std::string name = layout == 1 ? id_ : id_.substr(0, 2) + "TO" + id_.substr(0, 2);
    EXPECT_EQ(FilesBelow(Store()), std::vector<std::string>{"jazz/" + name});
    // disc_ has neither the title nor the category that were stored, so the hit comes from the
    // table of contents alone and the category from the folder.
    const auto hit = store.SearchEntry(disc_);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->category, "jazz");
    EXPECT_EQ(hit->offset, 0);

    cd::CDInfo found = disc_;
    ASSERT_TRUE(store.FillDisc(found, genres_));
    EXPECT_EQ(found.title, "唱游");
    EXPECT_EQ(found.tracks[1].title, "约定");
    EXPECT_EQ(found.category, "jazz");
  }
}

TEST_F(LocalStoreTest, DiscGoesIntoTheRangeFileThatHoldsItsFirstDigits) {
  disc_.discId = 0x7f0a1c03;
  // In layout 0 each entry is led by a "#FILENAME=" line with its disc id; that line is what
  // separates the entries of a range file.
  Write("rock/70TO7F", "#FILENAME=70aaaa01\n" + Entry("70aaaa01", {150, 200, 300}, 10, "Other"));
  const LocalStore store(Store(), 0);
  // The first two digits, 7f, lie within 70 to 7F, so the existing file is chosen although its
  // name is in upper case and the id in lower case.
  EXPECT_EQ(store.GenerateFileName("rock", disc_), Store() / "rock/70TO7F");
  disc_.category = "rock";
  ASSERT_TRUE(store.StoreDisc(disc_, genres_));
  const std::string text = ReadTextFile(Store() / "rock/70TO7F");
  EXPECT_EQ(text.rfind("#FILENAME=70aaaa01\n", 0), 0u);
  EXPECT_NE(text.find("\n#FILENAME=7f0a1c03\n# xmcd CD database file\n"), std::string::npos) << text;
  // The count shows that the entry joined the range file and no second file was started beside it.
  EXPECT_EQ(FilesBelow(Store()).size(), 1u);
  EXPECT_TRUE(store.SearchEntry(disc_));
}

TEST_F(LocalStoreTest, OffsetCheckAcceptsTheKnownVariants) {
  // Disc of tracks at 32, 18002, 36000 and 668 seconds.
  cd::CDInfo disc = MakeDisc({32, 18002, 36000}, 50000);
  // The disc's own values are its sectors plus 150, giving 182, 18152 and 36150, and (50000 + 150)
  // / 75 = 668 whole seconds. In the fourth case all three offsets are 32 lower, so the distances
  // between tracks still agree. The last case has 1820 for 182, which a comparison of leading
  // digits would let through.
  const std::string id = DiscIdText(disc.discId);
  struct Case {
    std::vector<int> offsets;
    int seconds;
    bool found;
  } cases[] = {
      {{182, 18152, 36150}, 668, true},
      {{182, 18152, 36150}, 667, true},  // one second short: written by an old bug
      {{182, 18152, 36150}, 666, false},
      {{150, 18120, 36118}, 668, true},  // offsets starting at 150
      {{182, 18152}, 668, false},
      {{182, 18153, 36150}, 668, false},
      {{1820, 18152, 36150}, 668, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.offsets) + " " + std::to_string(c.seconds));
    fs::remove_all(Store());
    Write("misc/" + id, Entry(id, c.offsets, c.seconds, "T"));
    // The file carries the right id in all cases, so the result depends on the offsets and the
    // length alone.
    EXPECT_EQ(LocalStore(Store(), 1).SearchEntry(disc).has_value(), c.found);
  }
}

TEST_F(LocalStoreTest, ReplacingAnEntryKeepsTheOthersOfTheRangeFile) {
  // The neighbours share the first two digits of the id but not the rest. One stands before and
  // one after the entry, so that a cut at either wrong end would damage one of them.
  const std::string before = "#FILENAME=" + id_.substr(0, 2) + "000001\n" + Entry(id_.substr(0, 2) + "000001", {150}, 5, "Before");
  const std::string ours = "#FILENAME=" + id_ + "\n" + Entry(id_, {150, 18152, 36150}, 668, "Old");
  const std::string after = "#FILENAME=" + id_.substr(0, 2) + "ffffff\n" + Entry(id_.substr(0, 2) + "ffffff", {150}, 5, "After");
  const std::string name = "blues/00TOFF";
  Write(name, before + ours + after);
  const LocalStore store(Store(), 0);
  const auto hit = store.SearchEntry(disc_);
  ASSERT_TRUE(hit);
  // The offset is the byte position of the entry's "#FILENAME=" line, not of the text after it;
  // RemoveEntry below takes the same value.
  EXPECT_EQ(hit->offset, static_cast<int64_t>(before.size()));

  cd::CDInfo disc = disc_;
  ASSERT_TRUE(store.FillDisc(disc, genres_));
  EXPECT_EQ(disc.title, "Old");
  disc.title = "New";
  ASSERT_TRUE(store.StoreDisc(disc, genres_));
  const std::string text = ReadTextFile(Store() / name);
  // The old entry is cut out and the new one appended at the end, so the two neighbours now stand
  // next to each other, unchanged.
  EXPECT_EQ(text.rfind(before + after + "#FILENAME=" + id_ + "\n", 0), 0u) << text;
  EXPECT_EQ(text.find("Old"), std::string::npos);
  EXPECT_EQ(FilesBelow(Store()), std::vector<std::string>{name});  // no temporary left

  cd::CDInfo again = disc_;
  ASSERT_TRUE(store.FillDisc(again, genres_));
  EXPECT_EQ(again.title, "New");
  // The offset has to be searched again because storing moved the entry; the one in `hit` now
  // points at the neighbour.
  ASSERT_TRUE(store.RemoveEntry(Store() / name, store.SearchEntry(disc_)->offset));
  EXPECT_EQ(ReadTextFile(Store() / name), before + after);
}

TEST_F(LocalStoreTest, OldEntryInTheLegacyCodePageIsDecoded) {
  // The scope must outlive FillDisc, which decodes the text. The four title bytes are not valid
  // UTF-8, so they can only be read through the legacy code page.
  const wm::LegacyCodePageScope gbk("GB18030");
  Write("misc/" + id_, Entry(id_, {150, 18152, 36150}, 668, "\xc4\xe3\xba\xc3"));  // 你好 in GBK
  cd::CDInfo disc = disc_;
  const bool found = LocalStore(Store(), 1).FillDisc(disc, genres_);
  ASSERT_TRUE(found);
  EXPECT_EQ(disc.title, "你好");
}

TEST_F(LocalStoreTest, CdPlayerSectionIsWrittenAndReadBack) {
  const fs::path file = dir_.path() / "CDPlayer.ini";
  // A foreign section is there first to show that writing a disc leaves the rest of the file
  // alone.
  WriteTextFile(file, "[OTHER]\nartist=Keep me\n");
  cd::CDInfo disc = disc_;
  disc.artist = "王菲";
  disc.title = "唱游";
  disc.year = "1998";
  disc.genre = "Pop";
  disc.tracks[0].title = "红豆";
  ASSERT_TRUE(WriteCDPlayerEntry(file, disc));
  const std::string text = ReadTextFile(file);
  // The section is named after the volume id, not the CDDB disc id, and its track keys count from
  // 0.
  EXPECT_NE(text.find("[" + disc.volumeIdText + "]\nentryType=1\nartist=王菲\ntitle=唱游\nnumTracks=3\n0=红豆\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[OTHER]\nartist=Keep me\n"), std::string::npos);

  // Read back through the disc model, as a drive's disc is.
  CddbSettings settings = LoopbackSettings(dir_.path(), 0, kCddbProtocol);
  settings.cdPlayerFile = file;
  LocalAlbumInfo known(settings, genres_);
  // The copy has only the table of contents, so the texts compared below must come from the file.
  cd::CDInfo back = disc_;
  back.ReadCDInfo(&known);
  EXPECT_EQ(back.artist, "王菲");
  EXPECT_EQ(back.title, "唱游");
  EXPECT_EQ(back.year, "1998");
  EXPECT_EQ(back.genre, "Pop");
  EXPECT_EQ(back.tracks[0].title, "红豆");
}

TEST_F(LocalStoreTest, BatchFileHoldsEachDiscOnce) {
  const fs::path file = Store() / "CDDB_Batch.txt";
  const cd::CDInfo other = MakeDisc({0, 9000}, 20000);
  // The folder does not exist yet, so the first call has to create it.
  ASSERT_TRUE(AddToBatch(file, disc_));
  ASSERT_TRUE(AddToBatch(file, other));
  ASSERT_TRUE(AddToBatch(file, disc_));
  // A line holds the id, the track count, the start sectors without the added 150, and the length
  // in seconds.
  const std::string line = id_ + " 3 0 18002 36000 668\n";
  // Adding disc_ again drops its first line and appends a new one, which is why `other` now comes
  // first.
  EXPECT_EQ(ReadTextFile(file), BatchLine(other) + "\n" + line);
  ASSERT_TRUE(RemoveFromBatch(file, other));
  EXPECT_EQ(ReadTextFile(file), line);
}

}  // namespace
}  // namespace quaverly::cddb::test
