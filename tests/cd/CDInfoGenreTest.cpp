/*
 * Checks how a disc record takes a genre or a category. Setting a genre goes through a GenreTable,
 * which stores unknown names in its file, while setting a category fills in a genre only where
 * none is known.
 */
#include <gtest/gtest.h>

#include "cd/CDInfo.h"
#include "support/TempDir.h"
#include "tags/Genres.h"

namespace quaverly::cd {
namespace {

TEST(CDInfoGenreTest, UnknownGenreIsAddedAndTheFileRewrittenWithEveryEntry) {
  quaverly::test::TempDir dir;
  const auto file = dir.path() / kGenreFileName;
  quaverly::test::WriteTextFile(file, "17\tRock\trock\n");
  // The table takes in the file's entries here, so the file has to be written first.
  GenreTable genres(file);  // the entries of an earlier run
  CDInfo disc;

  ASSERT_TRUE(disc.SetGenre("Chillout", genres));
  EXPECT_EQ(disc.genre, "Chillout");
  // An added genre gets number 255, and the lookup ignores letter case.
  EXPECT_EQ(genres.NumberOf(genres.FindByName("chillout")), 255);
  EXPECT_EQ(quaverly::test::ReadTextFile(file), "17\tRock\trock\n255\tChillout\tmisc\n");

  ASSERT_TRUE(disc.SetGenre("rock", genres));  // known: no new entry
  EXPECT_EQ(genres.size(), 2u);
}

TEST(CDInfoGenreTest, CategorySetsAnUnknownGenreOnly) {
  CDInfo disc;
  ASSERT_EQ(disc.genre, "未知");
  EXPECT_TRUE(disc.SetCategory("rock"));
  EXPECT_EQ(disc.category, "rock");
  EXPECT_EQ(disc.genre, "Rock");
  EXPECT_EQ(disc.categoryIndex, 9);

  disc.genre = "Jazz Fusion";
  EXPECT_TRUE(disc.SetCategory("newage"));
  EXPECT_EQ(disc.genre, "Jazz Fusion");
  // A refused name leaves the earlier category in place.
  EXPECT_FALSE(disc.SetCategory("Rock"));  // exact names only
  EXPECT_EQ(disc.category, "newage");
}

}  // namespace
}  // namespace quaverly::cd
