/*
 * Checks that output format numbers and their texts convert both ways for the real formats, and
 * that nothing else converts back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "settings/EncoderSettings.h"

namespace quaverly {
namespace {

TEST(OutputFormat, TextAndIndexMatchBothWays) {
  const std::pair<int, const char*> cases[] = {{0, "wav"}, {1, "wma"}, {2, "mp3"}, {3, "ogg"},
                                               {4, "flac"}, {5, "opus"},
                                               {99, "UNKNOWN"}, {6, ""}, {-1, ""}};
  // 99 has a text of its own, yet neither "UNKNOWN" nor the empty text may become a format again.
  for (const auto& [index, text] : cases) {
    EXPECT_EQ(FormatText(index), text) << index;
    const std::optional<int> back = OutputFormatOfText(text);
    if (index >= kFormatWav && index <= kLastFormat)
      EXPECT_EQ(back, index) << text;
    else
      EXPECT_EQ(back, std::nullopt) << text;
  }
  // The lookup is case-sensitive.
  EXPECT_EQ(OutputFormatOfText("MP3"), std::nullopt);
  EXPECT_EQ(OutputFormatOfText("aiff"), std::nullopt);
}

}  // namespace
}  // namespace quaverly
