/*
 * Checks the helpers that cut UTF-8 text to a byte limit without splitting a character, tell valid
 * from invalid sequences, and turn Latin-1 into UTF-8.
 */
#include <gtest/gtest.h>

#include "common/Utf8.h"

namespace quaverly {
namespace {

TEST(Utf8, CutsOnCharacterBoundaries) {
  const std::string text = "ab转换c";  // a b [转: 3 bytes] [换: 3 bytes] c
  const std::pair<std::size_t, const char*> prefixes[] = {
      {0, ""}, {2, "ab"}, {4, "ab"}, {5, "ab转"}, {7, "ab转"}, {8, "ab转换"}, {9, "ab转换c"}, {20, "ab转换c"}};
  // 转 fills the third to fifth byte, so a limit of 4 falls back to "ab" and 5 takes it in.
  for (const auto& [max, expected] : prefixes) EXPECT_EQ(Utf8Prefix(text, max), expected) << max;
  const std::pair<std::size_t, const char*> suffixes[] = {
      {0, ""}, {1, "c"}, {3, "c"}, {4, "换c"}, {6, "换c"}, {7, "转换c"}, {8, "b转换c"}};
  // "换c" needs 4 bytes and "转换c" needs 7, so a limit of 6 still gives "换c".
  for (const auto& [max, expected] : suffixes) EXPECT_EQ(Utf8Suffix(text, max), expected) << max;
}

TEST(Utf8, ValidatesSequences) {
  EXPECT_TRUE(IsValidUtf8("plain 转换 ✓"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xE8\xBD"));          // truncated
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xD7\xAA\xBB\xBB"));  // GBK bytes
}

TEST(Utf8, Latin1BecomesTwoByteSequences) {
  EXPECT_EQ(Latin1ToUtf8("Caf\xE9 \xA9 ok"), "Café © ok");
  // The length is given because the text holds a zero byte, where a C string would end.
  EXPECT_EQ(Latin1ToUtf8(std::string_view("a\0\xFF", 3)), std::string("a\0\xC3\xBF", 4));
}

TEST(Utf8, CopyToFieldTerminatesAndCuts) {
  char field[5];
  CopyToField(field, sizeof field, "a转换");
  // One of the five bytes goes to the terminator; "a转" fills the other four and 换 no longer fits.
  EXPECT_STREQ(field, "a转");
}

}  // namespace
}  // namespace quaverly
