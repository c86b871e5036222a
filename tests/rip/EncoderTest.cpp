/*
 * Pins down the table of encoder types, the factory that builds an encoder from a type number, and
 * the settings an encoder reads at construction. The table supplies the name, extension and
 * capability flags; the profile section named after the type then overrides individual defaults.
 * Nothing is encoded here.
 */
#include "rip/Encoder.h"
#include "rip/EncoderFactory.h"

#include <gtest/gtest.h>

#include "common/PrivateProfile.h"

namespace quaverly::rip {
namespace {

// The expected rows are written out in full, so a change to the table has to be made here on
// purpose. The spaces at the end of some names count, because encoders append version text to
// them.
TEST(EncoderTable, RowsAsTheUserSeesThem) {
  struct Row {
    int type;
    const char* name;
    const char* extension;
    bool inProcess, v1, v2, mpeg;
  };
  const Row rows[] = {
      {0, "Lame MP3 Encoder ", "mp3", true, true, true, true},
      {1, "External Encoder", "mp3", false, true, true, true},
      {2, "Windows MP3 Codec", "mp3", true, true, true, true},
      {3, "Blade MP3 Encoder ", "mp3", true, true, true, true},
      {4, "Internal MP2 Encoder ", "mp2", true, true, true, true},
      {5, "Yamaha VQF encoder", "vqf", false, false, false, false},
      {6, "Astrid/Quartex AAC encoder", "aac", false, false, false, false},
      {7, "Microsoft WMA Encoder", "wma", true, false, false, false},
      {8, "Psytel AAC encoder", "aac", false, false, false, false},
      {9, "External Xing Encoder", "mp3", false, true, true, true},
      {10, "WAV Output Encoder", "wav", true, false, false, false},
      {11, "FAAC DLL Encoder ", "aac", true, false, false, false},
      {12, "Ogg Vorbis DLL Encoder ", "ogg", true, false, false, false},
      {13, "Gogo-no-coda DLL Encoder ", "mp3", true, true, true, true},
      {14, "External MP+ Encoder", "mpc", false, true, false, false},
      {15, "FLAC Encoder ", "flac", true, false, false, false},
      {16, "Opus Encoder ", "opus", true, false, false, false},
  };
  // Comparing the sizes catches a row added to the table but not listed here.
  ASSERT_EQ(EncoderTypeTable().size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const EncoderTypeInfo* info = FindEncoderType(row.type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, row.type);
    EXPECT_STREQ(info->name, row.name);
    EXPECT_STREQ(info->extension, row.extension);
    EXPECT_EQ(info->inProcess, row.inProcess);
    EXPECT_EQ(info->writesId3v1, row.v1);
    EXPECT_EQ(info->writesId3v2, row.v2);
    EXPECT_EQ(info->writesMpegAudio, row.mpeg);
  }
  // The numbers just outside 0 to 16 give null, not a neighbouring row.
  EXPECT_EQ(FindEncoderType(-1), nullptr);
  EXPECT_EQ(FindEncoderType(17), nullptr);
}

TEST(EncoderFactory, BuildsEveryTypeThatHasAClass) {
  EncoderEnvironment environment;
  // Goes one step past the table at both ends, so unknown types are covered as well.
  for (int type = -1; type <= 17; ++type) {
    SCOPED_TRACE(type);
    const auto encoder = CreateEncoder(type, environment);
    // Types 2, 11 and 13 have a row in the table but no class, so the factory returns null for
    // them just as for unknown numbers.
    const bool none = type < 0 || type > 16 || type == 2 || type == 11 || type == 13;
    // Stops the test on a mismatch, since the checks below dereference the encoder.
    ASSERT_EQ(encoder == nullptr, none);
    if (none) continue;
    const EncoderTypeInfo& info = *FindEncoderType(type);
    EXPECT_EQ(encoder->encoderType, type);
    // Only the start is compared, because an encoder may add a version or a note that its library
    // is unavailable.
    EXPECT_EQ(encoder->name.rfind(info.name, 0), 0u);
    EXPECT_EQ(encoder->strExtention, info.extension);
    EXPECT_EQ(encoder->inProcess, info.inProcess);
    EXPECT_EQ(encoder->writesMpegAudio, info.writesMpegAudio);
    // No settings are attached to this environment, so the bit rate is the built-in default.
    EXPECT_EQ(encoder->nBitRate, 128);
  }
}

TEST(EncoderSettings, SectionOfTheTypeOverridesTheDefaults) {
  // The second section belongs to another type; its 64 must not replace the 192 of type 0.
  const PrivateProfile settings = PrivateProfile::FromText(
      "[EncoderSetting_00]\nnBitRate=192\nnMode=3\nbCRC=0x10\nstrExtention=mp3x\nnUser1=160\nstrUser2=\"a b\"\n"
      "[EncoderSetting_12]\nnBitRate=64\n");
  EncoderEnvironment environment;
  // The environment holds just a pointer, so the profile has to stay alive while encoders are
  // built from it.
  environment.settings = &settings;
  CEncoder encoder(*FindEncoderType(0), environment);
  EXPECT_EQ(encoder.nBitRate, 192);
  EXPECT_EQ(encoder.nMode, 3);
  EXPECT_EQ(encoder.bCRC, 0);  // a value that is no decimal number reads 0
  EXPECT_EQ(encoder.strExtention, "mp3x");
  EXPECT_EQ(encoder.nUser1, 160);
  // The quotes around the value are stripped and the space inside is kept.
  EXPECT_EQ(encoder.strUser2, "a b");
  // Untouched keys keep the defaults.
  EXPECT_EQ(encoder.nMaxBitRate, 224);
  EXPECT_EQ(encoder.nMinBitRate, 96);
  EXPECT_EQ(encoder.nSampleRate, 44100);
  EXPECT_EQ(encoder.nVersion, 0);
  EXPECT_EQ(encoder.normalisationFactor, 1.0);
  EXPECT_EQ(encoder.tagReservation, 0);

  // This type has no section in the profile, so it gets the defaults and its own table extension,
  // and nothing carries over from type 0.
  CEncoder wav(*FindEncoderType(10), environment);
  EXPECT_EQ(wav.nBitRate, 128);
  EXPECT_EQ(wav.strExtention, "wav");
}

}  // namespace
}  // namespace quaverly::rip
