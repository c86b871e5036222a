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

// Ogg checked by the peer tools: no complaint from ogginfo, and oggdec
// gives back exactly `items` items.
void ExpectPeerToolsAccept(const std::string& ogg, std::size_t items, const std::string& decoded) {
  if (!test::HaveProgram("ogginfo") || !test::HaveProgram("oggdec")) GTEST_SKIP() << "vorbis-tools missing";
  const test::ProcessResult info = test::RunProgram({"ogginfo", ogg});
  EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
  for (const char* word : {"WARNING", "ERROR", "Warning", "Error"}) {
    EXPECT_EQ(info.out.find(word), std::string::npos) << info.out;
    EXPECT_EQ(info.err.find(word), std::string::npos) << info.err;
  }
  ASSERT_EQ(test::RunProgram({"oggdec", "-Q", "-o", decoded, ogg}).exitCode, 0);
  EXPECT_EQ(test::ReadWav(decoded).items.size(), items);
}

TEST_F(OggRoutinesTest, WavToOggKeepsTheExactLengthAndTheJobRates) {
  struct Case {
    int channels, rate;
    int64_t frames;
    bool reachable;  // the encoder can keep the job's limits at this format
  };
  // 30,001 stereo frames end in a block of 2 items; 6,000 mono frames in
  // exactly half a block; 12,000 in exactly one.
  for (const Case c : {Case{2, 44100, 30001, true}, Case{1, 22050, 6000, false}, Case{1, 48000, 12000, true},
                       Case{2, 44100, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " x " << c.frames);
    dialog_.positions.clear();
    const std::string wav = Wav("in.wav", c.channels, c.rate, c.frames), ogg = dir_ / "out.ogg";
    ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(wav, ogg, /*overwriteApproved=*/true)));

    const test::OggFacts facts = test::ReadOggFacts(ogg);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.frames, c.frames);
    EXPECT_EQ(facts.channels, c.channels);
    EXPECT_EQ(facts.rate, c.rate);
    // Minimum index 0, maximum index 8: the encoder got 32,000/128,000/128,000.
    if (c.reachable) {
      EXPECT_EQ(facts.lower, 32000);
      EXPECT_EQ(facts.nominal, 128000);
      EXPECT_EQ(facts.upper, 128000);
    }
    ASSERT_FALSE(dialog_.positions.empty());
    EXPECT_EQ(dialog_.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(dialog_.positions.begin(), dialog_.positions.end()));
    // libvorbis ends an empty stream on granule position 0, which ogginfo
    // flags for oggenc's output just the same.
    if (c.frames > 0) ExpectPeerToolsAccept(ogg, static_cast<std::size_t>(c.frames * c.channels), dir_ / "check.wav");
  }
}

TEST_F(OggRoutinesTest, MinimumAboveMaximumIsLeftToTheModule) {
  settings_.oggMin = 10;  // 160 kbit/s over a maximum of 128
  const std::string ogg = dir_ / "out.ogg";
  ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(Wav("in.wav", 2, 44100, 20000), ogg)));
  const test::OggFacts facts = test::ReadOggFacts(ogg);
  EXPECT_EQ(facts.frames, 20000);
  EXPECT_EQ(facts.lower, 128000);
  EXPECT_EQ(facts.upper, 128000);
}

TEST_F(OggRoutinesTest, OggToWavIsSampleExactAgainstOggdec) {
  if (!test::HaveProgram("oggenc") || !test::HaveProgram("oggdec")) GTEST_SKIP() << "vorbis-tools missing";
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::string source = dir_ / "tagged.ogg", wav = dir_ / "out.wav", reference = dir_ / "ref.wav";
    std::filesystem::remove(wav);
    ASSERT_EQ(test::RunProgram({"oggenc", "-Q", "-q", "3", "-t", "Title", "-a", "Artist", "-l", "Album", "-c",
                                "COMMENT=Comment", "-o", source, Wav("in.wav", channels, 44100, 77777)})
                  .exitCode,
              0);
    ASSERT_EQ(test::RunProgram({"oggdec", "-Q", "-o", reference, source}).exitCode, 0);
    dialog_.positions.clear();
    ASSERT_TRUE(test::Succeeded(Converter(kFormatWav)->ConvertFile(source, wav)));

    const test::WavContent ours = test::ReadWav(wav), theirs = test::ReadWav(reference);
    EXPECT_EQ(ours.channels, channels);
    EXPECT_EQ(ours.sampleRate, 44100);
    EXPECT_EQ(ours.items.size(), std::size_t(77777 * channels));
    EXPECT_TRUE(ours.items == theirs.items);
    ASSERT_GT(dialog_.positions.size(), 2u);
    EXPECT_EQ(dialog_.positions.back(), 100);
  }
}

// Ogg (tagged, from oggenc) to MP3 keeps the exact length through the MP3
// Info frame; surround sources are folded to stereo.
TEST_F(OggRoutinesTest, OggToMp3DecodesToTheSourceLength) {
  if (!test::HaveProgram("oggenc") || !test::HaveProgram("ffmpeg")) GTEST_SKIP() << "peer tools missing";
  struct Case {
    int channels, rate, mp3Channels;
  };
  for (const Case c : {Case{1, 22050, 1}, Case{2, 44100, 2}, Case{6, 48000, 2}}) {
    SCOPED_TRACE(c.channels);
    const std::string source = dir_ / "tagged.ogg", mp3 = dir_ / "out.mp3", decoded = dir_ / "decoded.wav";
    std::filesystem::remove(mp3);
    std::filesystem::remove(decoded);
    ASSERT_EQ(test::RunProgram({"oggenc", "-Q", "-t", "Title", "-a", "Artist", "-l", "Album", "-c", "COMMENT=Comment",
                                "-o", source, Wav("in.wav", c.channels, c.rate, 54321)})
                  .exitCode,
              0);
    dialog_.positions.clear();
    ASSERT_TRUE(test::Succeeded(Converter(kFormatMp3)->ConvertFile(source, mp3)));
    EXPECT_EQ(dialog_.positions.back(), 100);
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-v", "error", "-i", mp3, "-c:a", "pcm_s16le", decoded}).exitCode, 0);
    const test::WavContent pcm = test::ReadWav(decoded);
    EXPECT_EQ(pcm.channels, c.mp3Channels);
    EXPECT_EQ(pcm.sampleRate, c.rate);
    EXPECT_EQ(pcm.items.size(), static_cast<std::size_t>(54321 * c.mp3Channels));
  }
}

// WMA and MP3 sources arrive as stereo at the reader's rate.
TEST_F(OggRoutinesTest, WmaOrMp3ToOggIsStereoAtTheReaderRate) {
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("lame")) GTEST_SKIP() << "peer tools missing";
  const std::string wma = dir_ / "mono.wma", mp3 = dir_ / "stereo.mp3";
  ASSERT_TRUE(test::MakeFfmpegWma(wma, 2.0, 22050, 1));
  ASSERT_EQ(test::RunProgram({"lame", "--quiet", "-b", "128", Wav("in.wav", 2, 44100, 66150), mp3}).exitCode, 0);
  struct Case {
    std::string source;
    long rate;
    double frames;
  };
  for (const Case& c : {Case{wma, 22050, 44100}, Case{mp3, 44100, 66150}}) {
    const std::string& source = c.source;
    SCOPED_TRACE(source);
    dialog_.positions.clear();
    const std::string ogg = dir_ / "out.ogg";
    ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(source, ogg, /*overwriteApproved=*/true)));
    const test::OggFacts facts = test::ReadOggFacts(ogg);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.channels, 2);
    EXPECT_EQ(facts.rate, c.rate);
    EXPECT_NEAR(static_cast<double>(facts.frames), c.frames, 2048.0);  // the codecs' edges may differ
    ASSERT_GT(dialog_.positions.size(), 2u);
    EXPECT_EQ(dialog_.positions.back(), 100);
    ExpectPeerToolsAccept(ogg, static_cast<std::size_t>(facts.frames * 2), dir_ / "check.wav");
  }
}

TEST_F(OggRoutinesTest, ProtectedWmaIsRefusedBeforeTheTargetExists) {
  const std::string wma = dir_ / "locked.wma", ogg = dir_ / "locked.ogg";
  if (!test::MakeFfmpegWma(wma, 1.0, 44100, 2)) GTEST_SKIP() << "ffmpeg missing";
  ASSERT_TRUE(test::ProtectWma(wma, test::Protection::kContentEncryption));
  auto converter = Converter(kFormatOgg);
  EXPECT_EQ(converter->ConvertFile(wma, ogg).text(), "The source is protected content");
  EXPECT_FALSE(std::filesystem::exists(ogg));
}

// Whatever the Ogg holds, the WMA writer is asked for 44,100 Hz stereo.
TEST_F(OggRoutinesTest, OggToWmaIsRequestedAs44100HzStereo) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    int channels, rate;
  };
  for (const Case c : {Case{1, 22050}, Case{6, 48000}}) {
    SCOPED_TRACE(c.channels);
    const std::string ogg = dir_ / "in.ogg", wma = dir_ / "out.wma", decoded = dir_ / "decoded.wav";
    std::filesystem::remove(ogg);
    std::filesystem::remove(decoded);
    ASSERT_TRUE(test::Succeeded(Converter(kFormatOgg)->ConvertFile(Wav("in.wav", c.channels, c.rate, c.rate * 2), ogg)));
    test::WriteTextFile(wma, "an older file");
    dialog_.positions.clear();
    ASSERT_TRUE(test::Succeeded(Converter(kFormatWma)->ConvertFile(ogg, wma, /*overwriteApproved=*/true)));
    EXPECT_EQ(dialog_.positions.back(), 100);
    ASSERT_TRUE(test::RunFfmpeg({"-v", "error", "-i", wma, "-c:a", "pcm_s16le", decoded}));
    const test::WavContent pcm = test::ReadWav(decoded);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(pcm.items.size()) / 2, 88200.0, 4096.0);
  }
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
