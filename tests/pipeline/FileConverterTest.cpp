/*
 * Checks how one file is converted: which kind a path counts as, when a target may be replaced,
 * what the dialog is shown and how settings reach the encoders. Apart from the path check, the
 * tests build a CFileConverter on an EncoderSettings and, where rates matter, call
 * ApplyJobBitrates to turn stored indices into encoder values. They then read its public configs
 * or run ConvertFile and inspect the target.
 */
#include <gtest/gtest.h>

#include "pipeline/FileConverter.h"
#include "support/ResultAssert.h"
#include "support/RecordingDialog.h"
#include "support/TempDir.h"
#include <set>

#include "Mp3Frames.h"
#include "support/Process.h"
#include "support/WavFixture.h"

namespace quaverly {
namespace {

TEST(ClassifyInput, UsesTheLastThreeLettersOfLongEnoughPaths) {
  // The dot is not looked at, so "/m/xwav" counts as WAV, while "/m/a.wave" ends in "ave" and does
  // not. Case is ignored. A path needs at least five characters: "a.mp3" passes, ".mp3" does not.
  const std::pair<const char*, InputKind> cases[] = {
      {"/m/a.WAV", kInputWav}, {"/m/a.wave", kInputOther}, {"/m/a.Wma", kInputWma}, {"/m/a.mp3", kInputMp3},
      {"/m/a.ogg", kInputOgg}, {"/m/xwav", kInputWav},     {"a.mp3", kInputMp3},     {".mp3", kInputOther},
      {"xwav", kInputOther},   {"/m/a.flac", kInputOther}, {"", kInputOther},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(ClassifyInput(path), kind) << path;
}

TEST(CFileConverter, SameFormatCopyReplacesOnlyWhenApproved) {
  test::TempDir dir;
  EncoderSettings settings;
  settings.outputFormat = kFormatOgg;
  CFileConverter converter(test::ProgramDir(), settings);
  const std::string src = dir / "a.ogg", dst = dir / "b.ogg";
  // The explicit length keeps the zero byte. These five bytes are no decodable Ogg stream, so
  // success shows a plain copy.
  test::WriteTextFile(src, std::string("Og\0gS", 5));

  EXPECT_TRUE(test::Succeeded(converter.ConvertFile(src, dst)));
  EXPECT_EQ(test::ReadTextFile(dst), std::string("Og\0gS", 5));

  // Without approval an existing target is an error, and its old content must survive the refusal.
  test::WriteTextFile(dst, "old");
  EXPECT_FALSE(converter.ConvertFile(src, dst).ok());
  EXPECT_EQ(test::ReadTextFile(dst), "old");
  EXPECT_TRUE(test::Succeeded(converter.ConvertFile(src, dst, /*overwriteApproved=*/true)));
  EXPECT_EQ(test::ReadTextFile(dst), std::string("Og\0gS", 5));
  EXPECT_FALSE(converter.ConvertFile(src, src, true).ok());  // never onto itself
  EXPECT_EQ(test::ReadTextFile(src), std::string("Og\0gS", 5));
}

TEST(CFileConverter, ProgressLabelOnlyForValidPercents) {
  EncoderSettings settings;
  CFileConverter converter(test::ProgramDir(), settings);
  test::RecordingDialog dialog;
  converter.dialog = &dialog;
  // Positions are passed on unchanged, even -5 and 130; only the text is limited to 0 to 100.
  for (int p : {-5, 0, 42, 100, 130}) converter.ReportFileProgress(p);
  EXPECT_EQ(dialog.percentTexts, (std::vector<std::string>{"0%", "42%", "100%"}));
  EXPECT_EQ(dialog.positions, (std::vector<int>{-5, 0, 42, 100, 130}));
}

TEST(CFileConverter, JobBitratesComeFromTheIndices) {
  EncoderSettings settings;
  settings.mp3Cbr = 13;
  settings.oggMin = 0;
  settings.oggMax = 8;
  settings.wmaBitrate = -3;
  CFileConverter converter(test::ProgramDir(), settings);
  converter.ApplyJobBitrates();
  EXPECT_EQ(converter.lameConfig.dwBitrate, 320u);
  // The MP3 rate is in kbit/s but the Ogg rates are in bit/s: index 0 becomes 32000 and index 8
  // becomes 128000.
  EXPECT_EQ(converter.oggConfig.dwMinBitrate, 32000u);
  EXPECT_EQ(converter.oggConfig.dwNomBitrate, 128000u);
  EXPECT_EQ(converter.oggConfig.dwMaxBitrate, 128000u);
  EXPECT_EQ(converter.wmaBitrate, 128u);
}

}  // namespace
}  // namespace quaverly

namespace quaverly {
namespace {

// What the MP3 dialog chooses reaches the encoder: CBR or VBR (with its
// limits and the Info/Xing header an independent reader needs to call it
// VBR) and the channel mode; a mono source stays mono.
TEST(CFileConverter, Mp3RateModeAndChannelModeReachTheEncoder) {
  struct Case {
    const char* name;
    int sourceChannels;
    int8_t rateMode, mode;
    const char* inspected;  // in mutagen-inspect's line
    // Channel mode in the MP3 frame header: 0 stereo, 1 joint, 2 dual, 3 mono.
    int frameMode;
  };
  const Case cases[] = {
      {"cbr joint", 2, 0, 1, "(CBR,", 1}, {"vbr stereo", 2, 1, 0, "(VBR,", 0}, {"cbr dual", 2, 0, 2, "(CBR,", 2},
      {"cbr mono", 2, 0, 3, "1 chn", 3},  {"mono source", 1, 1, 1, "1 chn", 3},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = dir / "in.wav", mp3 = dir / (std::string(c.name) + ".mp3");
    test::WriteWav(wav, 44100, c.sourceChannels, test::MakeExponentialSweep(44100, c.sourceChannels, 44100 * 3));
    EncoderSettings settings;
    settings.outputFormat = kFormatMp3;
    settings.mp3RateMode = c.rateMode;
    settings.mp3Mode = c.mode;
    settings.mp3Cbr = 10;     // 192 kbit/s
    settings.mp3VbrMin = 2;   // 48 kbit/s
    settings.mp3VbrMax = 12;  // 256 kbit/s
    settings.mp3VbrQuality = 2;
    CFileConverter converter(test::ProgramDir(), settings);
    converter.ApplyJobBitrates();
    ASSERT_TRUE(test::Succeeded(converter.ConvertFile(wav, mp3)));

    const std::string inspected = test::RunProgram({"mutagen-inspect", mp3}).out;
    EXPECT_NE(inspected.find(c.inspected), std::string::npos) << inspected;
    const std::vector<test::Mp3Frame> frames = test::ReadMp3Frames(mp3);
    // Three seconds are 132,300 samples per channel, or about 115 frames of 1,152, so a file cut
    // short fails here.
    ASSERT_GT(frames.size(), 100u);
    std::set<int> rates;
    for (const test::Mp3Frame& f : frames) {
      EXPECT_EQ(f.mode, c.frameMode);
      // The info frame carries no audio, and its own bitrate would add a false entry to the set.
      if (!f.infoTag) rates.insert(f.bitrate);
    }
    if (c.rateMode == 0) {
      EXPECT_EQ(rates, std::set<int>{192});
    } else {
      EXPECT_GT(rates.size(), 1u) << "a VBR file changes its rate";
      EXPECT_GE(*rates.begin(), 48);
      EXPECT_LE(*rates.rbegin(), 256);
    }
  }
}

TEST(CFileConverter, OggQualityModeSetsTheRecordKind) {
  EncoderSettings settings;
  settings.oggMode = 1;
  settings.oggQuality = 12;  // beyond oggenc's scale: the top
  CFileConverter converter(test::ProgramDir(), settings);
  converter.ApplyJobBitrates();
  EXPECT_EQ(converter.oggConfig.dwConfig, static_cast<uint32_t>(VB_CONFIG_QUALITY));
  // Quality is held in tenths: 12 is limited to 10.0, stored as 100.
  EXPECT_EQ(converter.oggConfig.nQualityTenths, 100);
  // The converter reads the caller's settings anew on each ApplyJobBitrates call, so they have to
  // outlive it.
  settings.oggMode = 0;
  converter.ApplyJobBitrates();
  EXPECT_EQ(converter.oggConfig.dwConfig, static_cast<uint32_t>(VB_CONFIG_BITRATE));
}

}  // namespace
}  // namespace quaverly
