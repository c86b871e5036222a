/*
 * Sends one stereo sweep through the converter program and inspects the MP3 twice: frame by frame
 * for its header fields, then decoded for rate, length and closeness to the source. The conversion
 * must succeed before the output is read.
 */
#include <gtest/gtest.h>

#include "Mp3Frames.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

// The whole road from the command line, checked by an independent decoder.
TEST(WavToMp3Cli, ConvertsASweepToGaplessCbrMpeg1WithCrc) {
  test::TempDir dir;
  const std::string wav = dir / "sweep.wav";
  // 5 s and 123 samples make 220623 per channel, not a multiple of an MPEG-1 MP3 frame's 1152, so
  // the equal size below needs the padding trimmed.
  const auto sweep = test::MakeExponentialSweep(44100, 2, 44100 * 5 + 123);
  test::WriteWav(wav, 44100, 2, sweep);
  const test::ProcessResult r =
      test::RunProgram({(test::ProgramDir() / "quaverly-cli").string(), "convert", "--to", "mp3", "--bitrate", "192",
                        "--existing", "overwrite", "--quiet", wav});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string mp3 = dir / "sweep.mp3";
  const auto frames = test::ReadMp3Frames(mp3);
  ASSERT_GT(frames.size(), 100u);
  EXPECT_TRUE(frames[0].infoTag);
  for (const auto& f : frames) {
    EXPECT_EQ(f.version, 1);
    EXPECT_EQ(f.bitrate, 192);
    EXPECT_TRUE(f.crc);
  }
  const test::WavContent decoded = test::DecodeWithFfmpeg(mp3);
  EXPECT_EQ(decoded.sampleRate, 44100);
  EXPECT_EQ(decoded.items.size(), sweep.size());
  EXPECT_GT(test::SnrDb(sweep, decoded.items), 20.0);
}

}  // namespace
}  // namespace quaverly
