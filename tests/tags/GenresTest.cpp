/*
 * Checks how category texts become folder names and how the genre table finds entries by name,
 * number and index. The table starts empty, while ID3v1 names come from a fixed list.
 */
#include <gtest/gtest.h>

#include "tags/Genres.h"

namespace quaverly {
namespace {

TEST(GenresTest, OnlyTheElevenCategoriesBecomeFolders) {
  const std::pair<std::string, std::string> cases[] = {
      {"rock", "rock"}, {" Soundtrack ", "soundtrack"}, {"NEWAGE", "newage"}, {"../../evil", "misc"},
      {"/etc", "misc"},  {"", "misc"},                   {"rock/..", "misc"},
  };
  // Case and outer spaces are forgiven; a text with path parts falls back to "misc" and cannot
  // leave the folder.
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
  // Add returns the index, here 0, which is distinct from the genre number 80.
  EXPECT_EQ(genres.Add(80, "  Folk ", " folk "), 0);
  EXPECT_EQ(genres.FindByName("FOLK"), 0);
  EXPECT_EQ(genres.NameByNumber(80), "Folk");
  EXPECT_EQ(genres.CategoryOf(0), "folk");
  EXPECT_EQ(genres.IndexByNumber(81), -1);
}

}  // namespace
}  // namespace quaverly
