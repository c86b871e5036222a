/*
 * Fixes the results of the small text helpers with tables of inputs: reading a leading number,
 * ASCII-only case handling, trimming and printf-style formatting.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "common/Text.h"

namespace quaverly {
namespace {

TEST(Text, LeadingIntegerReadsLikeAtoi) {
  // Leading blanks and tabs are skipped, but a line break is not, and a sign needs a digit right
  // after it. No number gives nullopt, which keeps it apart from 0. Too large values stop at
  // LLONG_MAX or its negative.
  const struct {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"3/12", 3},          {"  \t42 kbps", 42},     {"+7", 7},         {"-15", -15},
      {"007", 7},           {"", std::nullopt},      {"abc", std::nullopt}, {"-", std::nullopt},
      {" + 5", std::nullopt}, {"\n5", std::nullopt}, {"1e3", 1},        {"99999999999999999999", LLONG_MAX},
      {"-99999999999999999999", -LLONG_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, LeadingIntOrZeroClampsToInt) {
  // 4294967296 is 2^32, which would wrap to 0 in 32 bits; it has to stop at INT_MAX instead.
  const std::pair<const char*, int> cases[] = {
      {"12 tracks", 12}, {"none", 0}, {"-4", -4}, {"4294967296", INT_MAX}, {"-4294967296", INT_MIN}};
  for (const auto& [text, value] : cases) EXPECT_EQ(LeadingIntOrZero(text), value) << text;
}

TEST(Text, AsciiCaseLeavesUtf8Alone) {
  // Only A to Z change, so the two bytes of Ä stay as they are.
  EXPECT_EQ(AsciiLower("MP3 转换 ÄB"), "mp3 转换 Äb");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Blues", "bLUES"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("Blues", "Blue"));
  EXPECT_TRUE(StartsWithIgnoreAsciiCase("ProfileId=5", "profileid="));
  EXPECT_FALSE(StartsWithIgnoreAsciiCase("Pro", "profile"));
  EXPECT_EQ(TrimBlanks(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimBlanks(" \t"), "");
}

TEST(Text, FormatHasNoLengthLimit) {
  EXPECT_EQ(Format("正在转换 (%d/%d) ...", 3, 10), "正在转换 (3/10) ...");
  const std::string path(5000, 'x');
  EXPECT_EQ(Format("[%s]", path.c_str()), "[" + path + "]");
  EXPECT_EQ(Format("%s", ""), "");
}

}  // namespace
}  // namespace quaverly
