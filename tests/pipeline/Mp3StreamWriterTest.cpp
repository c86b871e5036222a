#include <gtest/gtest.h>

#include "Mp3Frames.h"
#include "pipeline/FileConverter.h"
#include "pipeline/Mp3Encoding.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

// Blocks larger than the encoder's chunk (an Ogg decoder block of 40,960
// bytes) are sliced, and the Info/LAME frame makes the file gapless.
TEST(Mp3StreamWriter, SlicesLargeBlocksAndDecodesToTheExactLength) {
  test::TempDir dir;
  EncoderSettings settings;
  CFileConverter converter(test::ProgramDir(), settings);
  ASSERT_TRUE(LoadLameModule(converter));
  const auto items = test::MakeTone(44100, 2, 44100 * 2 + 777);
  const std::string path = dir / "big blocks.mp3";
  {
    Mp3TargetFile out(path);
    Mp3StreamWriter writer(converter, out.get());
    ASSERT_EQ(writer.Open(), BE_ERR_SUCCESSFUL);
    ASSERT_LT(writer.chunkItems(), 20480u);
    for (std::size_t at = 0; at < items.size(); at += 20480)
      ASSERT_TRUE(writer.Encode(items.data() + at, std::min<std::size_t>(20480, items.size() - at)));
    ASSERT_TRUE(writer.Finish());
    ASSERT_TRUE(out.Close());
  }
  WriteMp3InfoHeader(converter, path);
  const test::WavContent decoded = test::DecodeWithFfmpeg(path);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.items.size(), items.size());
  EXPECT_GT(test::SnrDb(items, decoded.items), 20.0);
}

}  // namespace
}  // namespace quaverly
