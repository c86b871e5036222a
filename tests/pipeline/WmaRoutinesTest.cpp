/*
 * Runs the WMA routines on real files, mostly by calling WavToWma, WmaToWav and WmaToWma directly.
 * Length, alignment and recorded progress are checked for good input, for a source without a
 * duration and for one cut in half. The refused bitrate goes through a ConversionWorker instead,
 * since its text has to reach the job's log.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "WmTestSupport.h"
#include "pipeline/ConversionWorker.h"
#include "pipeline/FileConverter.h"
#include "pipeline/WmaReader.h"
#include "support/ResultAssert.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {
namespace fs = std::filesystem;

class WmaRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before ApplyJobBitrates below, which is called only once for the fixture.
    settings_.wmaBitrate = 8;  // 128 kbit/s
    converter_.dialog = &dialog_;
    converter_.ApplyJobBitrates();
  }
  // Divides by two channels, so it is right for stereo files only.
  int64_t Frames(const std::string& wav) { return static_cast<int64_t>(test::ReadWav(wav).items.size() / 2); }

  test::TempDir dir_;
  EncoderSettings settings_;
  CFileConverter converter_{test::ProgramDir(), settings_};
  test::RecordingDialog dialog_;
};

TEST_F(WmaRoutines, RoundTripKeepsTheStartAndTheLength) {
  const int rate = 44100;
  // A sweep changes pitch all the time and so lines up at one lag only; a steady tone would match
  // again one period later.
  const auto sweep = test::MakeSweep(rate, 2, rate * 3 / 2);
  test::WriteWav(dir_ / "a.wav", rate, 2, sweep);
  ASSERT_TRUE(test::Succeeded(converter_.WavToWma(dir_ / "a.wav", dir_ / "a.wma")));
  ASSERT_TRUE(test::Succeeded(converter_.WmaToWav(dir_ / "a.wma", dir_ / "b.wav")));
  const auto back = test::ReadWav(dir_ / "b.wav");
  for (int ch : {0, 1}) EXPECT_EQ(test::BestLag(sweep, 2, back.items, 2, ch, rate, 2100), 0) << ch;
  const int64_t frames = static_cast<int64_t>(back.items.size() / 2);
  // The length may grow by padding but never shrink: 66,150 frames go in, and 66,150 to 68,197 may
  // come back.
  EXPECT_GE(frames, rate * 3 / 2);
  EXPECT_LT(frames, rate * 3 / 2 + 2048);
}

TEST_F(WmaRoutines, MonoWavReachesHundredInStepWithItsInput) {
  const int64_t frames = 100000;
  test::WriteWav(dir_ / "m.wav", 44100, 1, test::MakeTone(44100, 1, frames));
  ASSERT_TRUE(test::Succeeded(converter_.WavToWma(dir_ / "m.wav", dir_ / "m.wma")));
  std::vector<int> expected;
  // Rebuilds the expected steps from blocks of 16,384 frames: 16, 32, 49, 65, 81, 98, then 100 for
  // the short last block. One more 100 follows from the end of the routine. Counting mono items as
  // stereo would shift every step.
  for (int64_t read = 16384; read < frames + 16384; read += 16384)
    expected.push_back(static_cast<int>(std::min(read, frames) * 100 / frames));
  expected.push_back(100);
  EXPECT_EQ(dialog_.positions, expected);
}

TEST_F(WmaRoutines, SourceWithoutDurationShowsOnlyTheFinal100) {
  const std::string src = dir_ / "live.wma";
  ASSERT_TRUE(test::EncodeWma(src, test::MakeTone(44100, 2, 44100 * 2), 44100, 2));
  ASSERT_TRUE(test::ClearWmaDuration(src));
  // Confirms the premise: with a duration still in the header, percentages would be shown along
  // the way.
  ASSERT_EQ(ReadWmaDuration(src, SilentLog()), 0);
  ASSERT_TRUE(test::Succeeded(converter_.WmaToWav(src, dir_ / "live.wav")));
  EXPECT_EQ(dialog_.percentTexts, std::vector<std::string>{"100%"});
  EXPECT_EQ(dialog_.positions, std::vector<int>{100});
  EXPECT_GE(Frames(dir_ / "live.wav"), 44100 * 2);
}

TEST_F(WmaRoutines, CutOffWmaGivesAShortenedValidOutput) {
  const std::string src = dir_ / "cut.wma";
  ASSERT_TRUE(test::EncodeWma(src, test::MakeTone(44100, 2, 44100 * 4), 44100, 2));
  fs::resize_file(src, fs::file_size(src) / 2);
  ASSERT_TRUE(test::Succeeded(converter_.WmaToWav(src, dir_ / "cut.wav")));
  const int64_t frames = Frames(dir_ / "cut.wav");
  // Half of a four-second file should hold about two seconds. The wide limits allow for the header
  // and for a broken last packet.
  EXPECT_GT(frames, 44100);
  EXPECT_LT(frames, 44100 * 3);
  // The same damaged source must also pass through the route that decodes and encodes again, and
  // its result must decode to the end.
  ASSERT_TRUE(test::Succeeded(converter_.WmaToWma(src, dir_ / "cut2.wma")));
  EXPECT_TRUE(test::DecodeAll(dir_ / "cut2.wma").ok);
}

TEST_F(WmaRoutines, RefusedCombinationFailsTheFileWithItsText) {
  test::WriteWav(dir_ / "m.wav", 22050, 1, test::MakeTone(22050, 1, 22050));
  // A copy, so the refused bitrate stays within this job.
  EncoderSettings settings = settings_;
  settings.outputFormat = kFormatWma;
  settings.wmaBitrate = 13;  // 320 kbit/s: not offered for mono at 22,050 Hz
  ConversionWorker worker(test::ProgramDir(), settings);
  test::RecordingDialog dialog;
  const JobResult result = worker.Run({{dir_ / "m.wav", dir_ / "m.wma"}}, dialog);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.succeeded, 0);
  EXPECT_NE(dialog.log.find("转换失败! (Failed to Set Output Format, Please try lower or higher bitrate!)"),
            std::string::npos)
      << dialog.log;
  // A refused format must not leave an empty or partial target behind.
  EXPECT_FALSE(fs::exists(dir_ / "m.wma"));
}

TEST_F(WmaRoutines, MissingWriterModuleIsReported) {
  test::WriteWav(dir_ / "a.wav", 44100, 2, test::MakeTone(44100, 2, 4410));
  // Uses the temporary folder as the program folder; it holds only the WAV, so the writer module
  // cannot be found there.
  CFileConverter converter(dir_.path(), settings_);
  EXPECT_EQ(converter.WavToWma(dir_ / "a.wav", dir_ / "a.wma").text(), "Could not find WmAudSDK.DLL file");
}

}  // namespace
}  // namespace quaverly
