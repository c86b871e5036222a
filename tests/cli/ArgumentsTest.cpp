/*
 * Checks that WholeNumber accepts plain decimal text within inclusive bounds and returns nothing
 * for blanks, a plus sign, trailing characters or an empty text. The last case allows the full int
 * range, so only the overflow can reject it.
 */
#include <gtest/gtest.h>

#include "cli/Arguments.h"

namespace quaverly::cli {
namespace {

TEST(CliArguments, WholeNumberTakesTheWholeTextWithinItsBounds) {
  struct Case {
    const char* text;
    int low, high;
    std::optional<int> expected;
  } const cases[] = {
      {"7", 0, 99, 7},          {"0", 0, 99, 0},          {"99", 0, 99, 99},
      {"-3", -5, 5, -3},        {"100", 0, 99, {}},       {"-1", 0, 99, {}},
      {"", 0, 99, {}},          {"+3", 0, 99, {}},        {" 3", 0, 99, {}},
      {"3 ", 0, 99, {}},        {"3x", 0, 99, {}},        {"0x10", 0, 99, {}},
      {"99999999999", INT_MIN, INT_MAX, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeNumber(c.text, c.low, c.high), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quaverly::cli
