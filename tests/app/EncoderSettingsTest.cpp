/*
 * Checks that encoder settings survive the trip through Config.ini and that the application picks
 * the right copy of that file. The first tests call the load and save functions directly on a
 * temporary file. The last one goes through CConverterApp, where a shipped file serves until the
 * user's own exists.
 */
#include <gtest/gtest.h>

#include "app/ConverterApp.h"
#include "settings/EncoderSettings.h"
#include "common/PrivateProfile.h"
#include "support/TempDir.h"

namespace quaverly {
namespace {

// The file is never created, so these are the values a missing key falls back to. The MP3 bit
// rates are table positions, while the Opus bit rate is the number itself.
TEST(EncoderSettings, DefaultsWithoutConfigIni) {
  test::TempDir dir;
  const EncoderSettings s = LoadEncoderSettings(dir.path() / "Config.ini");
  EXPECT_EQ(s.outputFormat, kFormatMp3);
  EXPECT_EQ(s.mp3Cbr, 8);          // 128 kbit/s
  EXPECT_EQ(s.mp3VbrMin, 0);       // 32 kbit/s
  EXPECT_EQ(s.mp3VbrMax, 8);       // 128 kbit/s
  EXPECT_EQ(s.mp3SampleRate, 1);   // 44.1 kHz
  EXPECT_EQ(s.mp3Mode, 1);         // joint stereo
  EXPECT_EQ(s.mp3Quality, 5);
  EXPECT_EQ(s.oggMin, 0);
  EXPECT_EQ(s.oggMax, 8);
  EXPECT_EQ(s.wmaBitrate, 8);
  EXPECT_EQ(s.oggMode, 0);  // bit rate mode
  EXPECT_EQ(s.oggQuality, 3);
  EXPECT_EQ(s.flacLevel, 5);
  EXPECT_EQ(s.flacVerify, 1);
  EXPECT_EQ(s.opusBitrate, 160);
  EXPECT_EQ(s.opusMode, 0);  // VBR
  EXPECT_EQ(s.replayGain, 0);
}

// The exact text pins the order of sections and keys, and shows that untouched defaults are
// written too. The values -1 and 510 must come back whole: cut to eight bits they would read 255
// and 254.
TEST(EncoderSettings, SavesEveryKeyInOrderAndReadsItBack) {
  test::TempDir dir;
  const auto file = dir.path() / "Config.ini";
  EncoderSettings s;
  s.mp3Cbr = 13;
  s.mp3RateMode = 1;
  s.oggMin = 3;
  s.wmaBitrate = 2;
  s.outputFormat = kFormatOgg;
  s.oggMode = 1;
  s.oggQuality = -1;
  s.flacLevel = 8;
  s.opusBitrate = 510;
  s.opusMode = 2;
  s.replayGain = 1;
  ASSERT_TRUE(SaveEncoderSettings(s, file));
  EXPECT_EQ(test::ReadTextFile(file),
            "[MP3]\nCBR=13\nCBR_VBR=1\nMode=1\nForced=0\nQuality=5\nSampleRate=1\nVBRMax=8\nVBRMin=0\n"
            "VBRQuality=0\n[OGG]\nVBRMAX=8\nVBRMIN=3\nMode=1\nQuality=-1\n[WMA]\nCBR=2\n[FLAC]\nLevel=8\nVerify=1\n"
            "[OPUS]\nMode=2\nBitrate=510\n[General]\nReplayGain=1\nOutputFormat=3\n");
  EXPECT_EQ(LoadEncoderSettings(file), s);
}

// 264 is 0x108, so its low eight bits are 8.
TEST(EncoderSettings, ByteFieldsKeepTheLowEightBits) {
  test::TempDir dir;
  const auto file = dir.path() / "Config.ini";
  test::WriteTextFile(file, "[mp3]\ncbr=264\n[General]\nOutputFormat=7\n");
  const EncoderSettings s = LoadEncoderSettings(file);
  EXPECT_EQ(s.mp3Cbr, 8);
  EXPECT_EQ(s.outputFormat, 7);  // not validated on reading
}

TEST(ConverterApp, ReadsShippedConfigUntilTheUserHasOne) {
  test::TempDir dir;
  const auto programDir = dir.path() / "bin";
  std::filesystem::create_directories(programDir);
  test::WriteTextFile(programDir / "Config.ini", "[General]\nOutputFormat=0\n");
  CConverterApp app(AppPaths::UnderRoot(dir.path(), programDir), {});
  EXPECT_EQ(app.settings().outputFormat, kFormatWav);

  app.settings().outputFormat = kFormatOgg;
  ASSERT_TRUE(app.SaveSettings());
  // The user's file goes into the config folder under the root, which the test does not create
  // itself. The fallback -1 tells a missing key from both stored formats.
  EXPECT_EQ(ReadProfileInt(dir.path() / "config" / "Config.ini", "General", "OutputFormat", -1), 3);
  EXPECT_EQ(ReadProfileInt(programDir / "Config.ini", "General", "OutputFormat", -1), 0);  // shipped copy untouched
  // Both files exist now; reading the shipped one would bring back format 0.
  app.LoadSettings();
  EXPECT_EQ(app.settings().outputFormat, kFormatOgg);
}

}  // namespace
}  // namespace quaverly
