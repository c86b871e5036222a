/*
 * Checks the xmcd text format in both directions: KeyLines splits long values, FormatEntry writes
 * a whole disc and ParseEntry reads one back. Year and genre travel inside the EXTD text as
 * "YEAR:" and "ID3G:" and are taken out again on reading. A value split over several lines with
 * the same key is joined without anything in between.
 */
#include <gtest/gtest.h>

#include "CddbTestSupport.h"
#include "cddb/XmcdEntry.h"
#include "common/Utf8.h"
#include "tags/Genres.h"

namespace quaverly::cddb::test {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit of 255 bytes includes the key and "=". "TTITLE0=" leaves 247 bytes, so 300 letters
// need two lines; "TTITLE12=" leaves 246, which is 82 characters of three bytes, so 200 characters
// need three. For EXTD the escape ends the first line, and the remaining 256 bytes take 250 and 6.
TEST(XmcdEntryTest, KeyLinesKeepTo255BytesAndCutOnCharacters) {
  struct Case {
    std::string name, value;
    std::size_t lines;
  } cases[] = {
      {"DTITLE", "short", 1},
      {"TTITLE0", Repeat("a", 300), 2},
      {"TTITLE12", Repeat("红", 200), 3},  // 600 bytes
      {"EXTD", "first\\nsecond" + Repeat("b", 250), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = KeyLines(c.name, c.value);
    EXPECT_EQ(lines.size(), c.lines);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 255u);
      EXPECT_TRUE(IsValidUtf8(line));
      ASSERT_EQ(line.rfind(c.name + "=", 0), 0u);
      joined += line.substr(c.name.size() + 1);
    }
    EXPECT_EQ(joined, c.value);
  }
  EXPECT_EQ(KeyLines("TTITLE0", Repeat("a", 300))[0].size(), 255u);
  // A piece holding the escape "\n" ends right after it.
  EXPECT_EQ(KeyLines("EXTD", "first\\nsecond" + Repeat("b", 250))[0], "EXTD=first\\n");
}

TEST(XmcdEntryTest, WrittenEntryParsesBackEqual) {
  cd::CDInfo disc = MakeDisc({0, 18002, 36000}, 50000);
  disc.artist = "王菲";
  // "DTITLE=" leaves 248 bytes, which is no multiple of three, so the cut has to fall back to 246
  // to keep a character whole.
  disc.title = Repeat("很长的标题", 40);  // 600 bytes: split over three lines
  disc.year = "2001";
  disc.genre = "Rock";
  disc.extendedData = "Live recording";
  disc.tracks[0].title = "红豆";
  disc.tracks[1].title = "Track with / slash";
  disc.tracks[2].title = "";
  disc.tracks[1].extendedTitle = "duet";
  disc.revision = 7;
  GenreTable genres;
  const std::string text = FormatEntry(disc, genres, "Quaverly test");
  // The table is empty, so 17 comes from the ID3v1 list.
  EXPECT_NE(text.find("\nEXTD=Live recording YEAR: 2001 ID3G: 17\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#\t150\n#\t18152\n#\t36150\n#\n# Disc length: 668 seconds\n"), std::string::npos);

  // A fresh disc with the same table of contents, so that every text compared below was read from
  // the entry.
  cd::CDInfo back = MakeDisc({0, 18002, 36000}, 50000);
  ParseEntry(text, back, genres, {});
  EXPECT_EQ(back.artist, disc.artist);
  EXPECT_EQ(back.title, disc.title);
  EXPECT_EQ(back.year, disc.year);
  EXPECT_EQ(back.genre, disc.genre);
  EXPECT_EQ(back.extendedData, disc.extendedData);
  EXPECT_EQ(back.revision, 7);
  EXPECT_EQ(back.submittedVia, "Quaverly test");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.tracks[i].title, disc.tracks[i].title) << i;
    EXPECT_EQ(back.tracks[i].extendedTitle, disc.tracks[i].extendedTitle) << i;
  }
}

TEST(XmcdEntryTest, ParsesTitlesWithoutArtistAndTheLastLineOfTheExtendedText) {
  cd::CDInfo disc = MakeDisc({0, 18002}, 30000);
  GenreTable genres;
  // Only the first " / " separates artist and title. Of the extended text, what follows the last
  // "\n" escape is kept, less the year.
  ParseEntry("DTITLE=Ab / B / C\nEXTD=old\\nnotes YEAR: 1987\n", disc, genres, {});
  EXPECT_EQ(disc.artist, "Ab");
  EXPECT_EQ(disc.title, "B / C");
  EXPECT_EQ(disc.extendedData, "notes");
  EXPECT_EQ(disc.year, "1987");
  EXPECT_EQ(disc.genre, kUnknownGenre);

  // The same disc is parsed again, so the old artist must be cleared. TTITLE100 is dropped, while
  // TTITLE5 is kept although the disc has two tracks.
  ParseEntry("DTITLE=No artist here\r\nTTITLE100=x\nTTITLE5=Five\n", disc, genres, {});
  EXPECT_EQ(disc.artist, "");
  EXPECT_EQ(disc.title, "No artist here");
  EXPECT_EQ(disc.tracks[5].title, "Five");
  EXPECT_EQ(disc.tracks[0].title, "");
}

}  // namespace
}  // namespace quaverly::cddb::test
