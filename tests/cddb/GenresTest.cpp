/*
 * Checks how free genre and category text becomes fixed CDDB categories, table entries and ID3v1
 * numbers. A GenreTable is tried empty and loaded from a file, and a CDInfo is given genres and
 * categories. An entry's index in the table and its genre number are different values, and each
 * lookup takes one or the other.
 */
#include <gtest/gtest.h>

#include "CddbTestSupport.h"
#include "tags/Genres.h"

namespace quaverly::cddb::test {
namespace {

TEST(GenresTest, OnlyTheElevenCategoriesBecomeFolders) {
  // Case and outer blanks are forgiven, but the whole text must then be a category: "rock/.." ends
  // in misc, so no path part reaches a folder name.
  const std::pair<std::string, std::string> cases[] = {
      {"rock", "rock"}, {" Soundtrack ", "soundtrack"}, {"NEWAGE", "newage"}, {"../../evil", "misc"},
      {"/etc", "misc"},  {"", "misc"},                   {"rock/..", "misc"},
  };
  for (const auto& [text, folder] : cases) EXPECT_EQ(SafeCddbCategory(text), folder) << text;
  EXPECT_EQ(CddbCategoryIndex("misc"), 6);
  EXPECT_EQ(std::string(kCddbCategories[6].displayName), "Other");
}

TEST(GenresTest, TableLooksUpByNameAndNumber) {
  GenreTable genres;
  EXPECT_EQ(genres.NameByNumber(17), "未知");
  EXPECT_EQ(genres.FindByName("Rock"), -1);
  EXPECT_EQ(genres.Id3NumberOf(" rock "), 17);  // from the ID3v1 list
  EXPECT_EQ(genres.NameOfId3Number(13), "Pop");
  // Add trims both texts and returns the new entry's index, here 0, while 80 is its number.
  EXPECT_EQ(genres.Add(80, "  Folk ", " folk "), 0);
  EXPECT_EQ(genres.FindByName("FOLK"), 0);
  EXPECT_EQ(genres.NameByNumber(80), "Folk");
  EXPECT_EQ(genres.CategoryOf(0), "folk");
  EXPECT_EQ(genres.IndexByNumber(81), -1);
}

TEST(GenresTest, UnknownGenreIsAddedAndTheFileRewrittenWithEveryEntry) {
  TempDir dir;
  const auto file = dir.path() / kGenreFileName;
  quaverly::test::WriteTextFile(file, "17\tRock\trock\n");
  GenreTable genres(file);  // the entries of an earlier run
  cd::CDInfo disc = MakeDisc({0}, 20000);

  ASSERT_TRUE(disc.SetGenre("Chillout", genres));
  EXPECT_EQ(disc.genre, "Chillout");
  // FindByName gives the index, which NumberOf turns into 255, the number a newly met genre gets.
  EXPECT_EQ(genres.NumberOf(genres.FindByName("chillout")), 255);
  EXPECT_EQ(quaverly::test::ReadTextFile(file), "17\tRock\trock\n255\tChillout\tmisc\n");

  ASSERT_TRUE(disc.SetGenre("rock", genres));  // known: no new entry
  EXPECT_EQ(genres.size(), 2u);
}

TEST(GenresTest, CategorySetsAnUnknownGenreOnly) {
  cd::CDInfo disc = MakeDisc({0}, 20000);
  ASSERT_EQ(disc.genre, "未知");
  EXPECT_TRUE(disc.SetCategory("rock"));
  EXPECT_EQ(disc.category, "rock");
  EXPECT_EQ(disc.genre, "Rock");
  EXPECT_EQ(disc.categoryIndex, 9);

  disc.genre = "Jazz Fusion";
  EXPECT_TRUE(disc.SetCategory("newage"));
  EXPECT_EQ(disc.genre, "Jazz Fusion");
  // SafeCddbCategory would accept this spelling; SetCategory refuses it and leaves the category as
  // it was.
  EXPECT_FALSE(disc.SetCategory("Rock"));  // exact names only
  EXPECT_EQ(disc.category, "newage");
}

}  // namespace
}  // namespace quaverly::cddb::test
