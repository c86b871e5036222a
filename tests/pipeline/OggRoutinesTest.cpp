#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OggTestFiles.h"
#include "WmTestSupport.h"
#include "pipeline/ConversionWorker.h"
#include "pipeline/FileConverter.h"
#include "support/ResultAssert.h"
#include "support/Process.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

class OggRoutinesTest : public ::testing::Test {
 protected:
  OggRoutinesTest() {
    settings_.oggMin = 0;
    settings_.oggMax = 8;
  }
  // A converter as the worker sets it up for a job.
  std::unique_ptr<CFileConverter> Converter(int outputFormat) {
    settings_.outputFormat = outputFormat;
    auto converter = std::make_unique<CFileConverter>(test::ProgramDir(), settings_);
    converter->ApplyJobBitrates();
    converter->dialog = &dialog_;
    return converter;
  }
  std::string Wav(const std::string& name, int channels, int rate, int64_t frames) {
    const std::string path = dir_ / name;
    test::WriteWav(path, rate, channels, test::MakeTone(rate, channels, frames));
    return path;
  }

  test::TempDir dir_;
  EncoderSettings settings_;
  test::RecordingDialog dialog_;
};

TEST_F(OggRoutinesTest, MinimumAboveMaximumIsLeftToTheModule) {
  settings_.oggMin = 10;  // 160 kbit/s over a maximum of 128
  const std::string ogg = dir_ / "out.ogg";
  ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(Wav("in.wav", 2, 44100, 20000), ogg)));
  const test::OggFacts facts = test::ReadOggFacts(ogg);
  EXPECT_EQ(facts.frames, 20000);
  EXPECT_EQ(facts.lower, 128000);
  EXPECT_EQ(facts.upper, 128000);
}

// Which channels carry sound (level above 500, the rest below 50).
std::vector<int> LoudChannels(const std::vector<double>& levels) {
  std::vector<int> loud;
  for (std::size_t c = 0; c < levels.size(); ++c) {
    if (levels[c] > 500) loud.push_back(static_cast<int>(c));
    else EXPECT_LT(levels[c], 50) << c;
  }
  return loud;
}

std::vector<double> WavChannelLevels(const test::WavContent& wav) {
  std::vector<double> levels(static_cast<std::size_t>(wav.channels));
  for (std::size_t i = 0; i < wav.items.size(); ++i) levels[i % levels.size()] += std::abs(wav.items[i]);
  for (double& level : levels) level /= static_cast<double>(wav.items.size() / levels.size());
  return levels;
}

// 5.1 in WAV order (FL FR C LFE BL BR) with sound in the centre and the
// left back only. In the stream they belong at Vorbis positions 1 and 3,
// where oggenc puts them too, and decoding brings them back to 2 and 4.
TEST_F(OggRoutinesTest, SurroundChannelsKeepTheirPlaces) {
  const int64_t frames = 30000;
  const auto tone = test::MakeTone(48000, 1, frames);
  std::vector<int16_t> surround(static_cast<std::size_t>(frames * 6), 0);
  for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
    surround[f * 6 + 2] = tone[f];
    surround[f * 6 + 4] = static_cast<int16_t>(tone[f] / 2);
  }
  const std::string wav = dir_ / "surround.wav", ours = dir_ / "ours.ogg";
  test::WriteWav(wav, 48000, 6, surround);
  ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(wav, ours)));
  EXPECT_EQ(LoudChannels(test::VorbisChannelLevels(ours)), (std::vector<int>{1, 3}));
  if (test::HaveProgram("oggenc")) {
    ASSERT_EQ(test::RunProgram({"oggenc", "-Q", "-o", dir_ / "theirs.ogg", wav}).exitCode, 0);
    EXPECT_EQ(LoudChannels(test::VorbisChannelLevels(dir_ / "theirs.ogg")), (std::vector<int>{1, 3}));
  }
  ASSERT_TRUE(test::Succeeded(Converter(kFormatWav)->ConvertFile(ours, dir_ / "back.wav")));
  const test::WavContent back = test::ReadWav(dir_ / "back.wav");
  ASSERT_EQ(back.channels, 6);
  EXPECT_EQ(LoudChannels(WavChannelLevels(back)), (std::vector<int>{2, 4}));
}

// A stream read through a pipe cannot be measured: the decoder reports a
// total of 0 and only the final 100 reaches the display.
TEST_F(OggRoutinesTest, UnknownTotalShowsOnlyTheFinalPercent) {
  const std::string ogg = dir_ / "tone.ogg";
  ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(Wav("in.wav", 2, 44100, 50000), ogg)));
  const std::string content = test::ReadTextFile(ogg);
  const std::string pipe = dir_ / "pipe.ogg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::thread feeder([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    for (std::size_t at = 0; fd >= 0 && at < content.size();) {
      const ssize_t n = ::write(fd, content.data() + at, content.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
  });
  dialog_.positions.clear();
  dialog_.percentTexts.clear();
  const Result result = Converter(kFormatWav)->ConvertFile(pipe, dir_ / "out.wav");
  // Unblocks the feeder should the routine not have opened the pipe.
  const int unblock = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  feeder.join();
  if (unblock >= 0) ::close(unblock);

  ASSERT_TRUE(test::Succeeded(result));
  EXPECT_EQ(test::ReadWav(dir_ / "out.wav").items.size(), 100000u);
  EXPECT_EQ(dialog_.positions, std::vector<int>{100});
  EXPECT_EQ(dialog_.percentTexts, std::vector<std::string>{"100%"});
}

TEST_F(OggRoutinesTest, MissingModuleFailsOnlyTheOggFilesWithItsReason) {
  const std::filesystem::path emptyProgramDir = dir_.path() / "bin";
  std::filesystem::create_directories(emptyProgramDir);
  std::filesystem::create_directories(dir_.path() / "out");
  const std::string ogg = dir_ / "a.ogg";
  std::filesystem::copy_file(Wav("a.wav", 1, 8000, 100), ogg);  // never opened
  const std::string wav = Wav("b.wav", 1, 8000, 100);

  // To WAV the WAV is copied; to Ogg the Ogg is.
  for (const int format : {kFormatWav, kFormatOgg}) {
    SCOPED_TRACE(format);
    settings_.outputFormat = format;
    std::filesystem::remove_all(dir_.path() / "out");
    std::filesystem::create_directories(dir_.path() / "out");
    test::RecordingDialog dialog;
    const ConversionJob job = BuildConversionJob({{ogg, wav}, FormatText(format), false, dir_ / "out"});
    const JobResult r = ConversionWorker(emptyProgramDir, settings_).Run(job, dialog);
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_NE(dialog.log.find("转换失败! (Error loading Vorbis.DLL)"), std::string::npos) << dialog.log;
    EXPECT_EQ(dialog.log.find("转换完成!"), dialog.log.rfind("转换完成!"));
  }
}

}  // namespace
}  // namespace quaverly
