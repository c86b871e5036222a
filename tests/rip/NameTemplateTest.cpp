/*
 * Checks how a name template and a track's values become a folder and a file name, and the helpers
 * for cleaning a value, cutting a name to length and splitting a title. Separators in the template
 * make folders, while those inside a value are replaced, so "AC/DC" stays one part, AC_DC. The
 * replacements come from a list of hexadecimal character codes that each case can vary.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Utf8.h"
#include "rip/NameTemplate.h"

namespace quaverly::rip {
namespace {

// Nine characters unwelcome in file names become 5F, an underscore; the tenth code is for the
// blank, which stays a blank.
constexpr const char* kDefaultCodes = "5F 5F 5F 5F 5F 5F 5F 5F 5F 20";

// The values make padding visible: track 3 gives "3" for %3 but "03" for %7, and the volume id
// 12ab is filled up to 000012ab. The slash in the artist tests the replacement.
NameValues LiveAlbum() {
  NameValues v;
  v.artist = "AC/DC";
  v.album = "Live";
  v.trackNumber = 3;
  v.title = "title";
  v.discId = 0xa50b2c0c;
  v.volumeId = 0x12ab;
  v.trackCount = 12;
  v.year = "1992";
  v.genre = "Rock";
  return v;
}

struct TemplateCase {
  const char* what;
  std::string nameTemplate;
  NameValues values;
  std::string codes;
  std::string folder;
  std::string name;
  // Expected to be true when a separator at the start or a climb above the top folder was dropped.
  // A dot-dot that stays inside the template, or one that comes from a value, leaves it false.
  bool cutBack;
};

// Takes the values by copy and the field as a member pointer, so calls can be nested to change two
// fields while the shared album stays as it was.
NameValues With(NameValues v, std::string NameValues::*field, std::string text) {
  v.*field = std::move(text);
  return v;
}

TEST(NameTemplate, ExpandsEveryCodeIntoAFolderAndAName) {
  const NameValues live = LiveAlbum();
  std::string longAlbum;
  // Each character takes three bytes in UTF-8, so the cut at 255 bytes falls exactly after the
  // 85th.
  for (int i = 0; i < 100; ++i) longAlbum += "歌";  // 300 bytes
  // Two rows are easy to misread. With code 2F the slash in "AC/DC" would be replaced by a slash
  // again, yet the folder is still AC_DC. With an empty artist the folder part disappears along
  // with its separator, so "%1\\%2" gives "Live/" and cutBack stays false.
  const TemplateCase cases[] = {
      {"default template", "%1\\%2\\%7-%4", live, kDefaultCodes, "AC_DC/Live/", "03-title", false},
      {"slash separates too", "%1/%2/%7-%4", live, kDefaultCodes, "AC_DC/Live/", "03-title", false},
      {"every code", "%3 %5 %6 %8 %9 %Y %G [%A]", live, kDefaultCodes, "", "3 a50b2c0c 000012ab 12 1992 1992 Rock []",
       false},
      {"no code keeps the letter", "%X%4", live, kDefaultCodes, "", "Xtitle", false},
      {"%0 is no code", "%0%4", live, kDefaultCodes, "", "0title", false},
      {"a trailing % stays", "%4%", live, kDefaultCodes, "", "title%", false},
      {"inserted text is not expanded", "%1-%4", With(live, &NameValues::artist, "%4"), kDefaultCodes, "",
       "%4-title", false},
      {"code 00 deletes blanks", "%4", With(live, &NameValues::title, " a b  c "), "5F 5F 5F 5F 5F 5F 5F 5F 5F 00",
       "", "abc", false},
      {"unreadable code is a blank", "%4", With(live, &NameValues::title, "a:b"), "5F 5F zz 5F 5F 5F 5F 5F 5F 20", "",
       "a b", false},
      {"short code list", "%4", With(live, &NameValues::title, "a?b"), "5F", "", "a b", false},
      {"a separator code cannot split a value", "%1\\%4", live, "5F 5F 5F 5F 5F 2F 5F 5F 5F 5F", "AC_DC/", "title",
       false},
      {"question mark and trailing dot", "%4", With(live, &NameValues::title, "What?."), kDefaultCodes, "", "What_",
       false},
      {"empty value removes its code", "%1\\%2\\%7-%4", With(live, &NameValues::artist, ""), kDefaultCodes, "Live/",
       "03-title", false},
      {"one-character artist", "%1\\%4", With(live, &NameValues::artist, "X"), kDefaultCodes, "X/", "title", false},
      {"separator at the start does not split", "\\%4", live, kDefaultCodes, "", "title", true},
      {"dot-dot values vanish", "%1\\%2\\%4", With(With(live, &NameValues::artist, ".."), &NameValues::album, " . "),
       kDefaultCodes, "", "title", false},
      {"dot-dot template climbs no higher", "..\\..\\%4", live, kDefaultCodes, "", "title", true},
      {"dot-dot inside the template", "%1\\x\\..\\.\\%2\\%4", live, kDefaultCodes, "AC_DC/Live/", "title", false},
      {"absolute template", "/home/someone/%1/%4", live, kDefaultCodes, "home/someone/AC_DC/", "title", true},
      {"blanks around the parts", " %1\\ %4 ", live, kDefaultCodes, "AC_DC/", "title", false},
      {"folder part cut to 255 bytes", "%2\\%4", With(live, &NameValues::album, longAlbum), kDefaultCodes,
       longAlbum.substr(0, 255) + "/", "title", false},
  };
  for (const TemplateCase& c : cases) {
    const ExpandedName e = ExpandNameTemplate(c.nameTemplate, c.values, c.codes);
    EXPECT_EQ(e.folder, c.folder) << c.what;
    EXPECT_EQ(e.name, c.name) << c.what;
    EXPECT_EQ(e.cutBack, c.cutBack) << c.what;
  }
}

TEST(NameTemplate, CleansValuesWithTheReplacementCodes) {
  // The outer blanks go and nine characters turn into underscores, so the three between a and b
  // give three in a row. The inner blank maps to itself.
  EXPECT_EQ(CleanNameValue("  <a>:\"b\\c/d|e*f?g h  ", kDefaultCodes), "_a___b_c_d_e_f_g h");
  EXPECT_EQ(CleanNameValue("Done...", kDefaultCodes), "Done");
  EXPECT_EQ(CleanNameValue("a b", "5F 5F 5F 5F 5F 5F 5F 5F 5F 2D"), "a-b");
  // Codes above 0x7F are Latin-1 characters, written as UTF-8.
  EXPECT_EQ(CleanNameValue("a b", "5F 5F 5F 5F 5F 5F 5F 5F 5F B7"), "a\u00B7b");
  // A tab is not among the replaced characters and passes through.
  EXPECT_EQ(CleanNameValue("a\tb", kDefaultCodes), "a\tb");
}

TEST(NameTemplate, FitsAFileNameWithItsExtensionOnACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 100; ++i) title += "曲";  // 300 bytes
  // The dot and "mp3" take 4 bytes, which leaves 251 for the name. ASCII text can fill all of
  // them, but three-byte characters stop at 83 * 3 = 249 so that none is cut in half.
  const std::string fitted = FitFileName(title, "mp3");
  EXPECT_EQ(fitted.size(), 249u);  // 83 characters; the 84th would pass 251
  EXPECT_TRUE(IsValidUtf8(fitted));
  EXPECT_LE(fitted.size() + 4, kMaxNameBytes);
  EXPECT_EQ(FitFileName("short", "mp3"), "short");
  const std::string ascii(300, 'a');
  EXPECT_EQ(FitFileName(ascii, "wav").size(), 251u);
}

TEST(NameTemplate, SplitsATrackTitleIntoArtistAndSong) {
  std::string artist = "album artist", title = "unchanged";
  EXPECT_TRUE(SplitTrackName("Some Artist / A Song ", '/', artist, title));
  EXPECT_EQ(artist, "Some Artist");
  EXPECT_EQ(title, "A Song");
  // Both strings are reset so that the refused splits below can be seen to leave them alone. A
  // separator at the very start is refused because the artist would be empty.
  artist = "album artist";
  title = "unchanged";
  EXPECT_FALSE(SplitTrackName("/A Song", '/', artist, title));
  EXPECT_FALSE(SplitTrackName("No separator", '/', artist, title));
  EXPECT_EQ(artist, "album artist");
  EXPECT_EQ(title, "unchanged");
  // Only the first separator splits; the second stays in the title.
  EXPECT_TRUE(SplitTrackName("A-B-C", '-', artist, title));
  EXPECT_EQ(artist, "A");
  EXPECT_EQ(title, "B-C");
}

}  // namespace
}  // namespace quaverly::rip
