/*
 * Checks how the main window's encoder settings turn into keys of an encoder's section, and how
 * those keys combine with a settings file. The settings hold list indices for bit rates, while the
 * keys hold the rates themselves. Keys that the file already gives a value take precedence, and
 * the mapping only fills the gaps.
 */
#include <gtest/gtest.h>

#include <map>

#include "common/PrivateProfile.h"
#include "rip/EncoderKeyDefaults.h"

namespace quaverly::rip {
namespace {

// Drops the order of the keys, so tests compare content only. Should a key come twice, the later
// value wins.
std::map<std::string, int32_t> AsMap(const std::vector<EncoderKeyDefault>& keys) {
  std::map<std::string, int32_t> map;
  for (const auto& k : keys) map[k.key] = k.value;
  return map;
}

TEST(EncoderKeyDefaults, MapTheMainWindowsSettings) {
  EncoderSettings cbr;
  cbr.mp3Cbr = 10;  // 192 kbit/s
  cbr.mp3Quality = 2;
  cbr.mp3Mode = 3;
  // Copied from the CBR settings, so the VBR case still expects nBitRate 192 from mp3Cbr. Only
  // nMaxBitRate is added, and bCRC goes from 0x200 to 0x14200.
  EncoderSettings vbr = cbr;
  vbr.mp3RateMode = 1;
  vbr.mp3VbrQuality = 4;
  vbr.mp3VbrMax = 13;  // 320
  EncoderSettings ogg;
  ogg.oggMin = 4;   // 64
  ogg.oggMax = 11;  // 224
  EncoderSettings wma;
  wma.wmaBitrate = 12;  // 256
  EncoderSettings outOfRange;
  outOfRange.wmaBitrate = 40;

  // Ogg takes its nBitRate from the maximum, 224. An index outside the WMA list falls back to 128
  // and is not used for a lookup, and WAV needs no keys.
  const struct {
    const char* name;
    int type;
    EncoderSettings settings;
    std::map<std::string, int32_t> expected;
  } cases[] = {
      {"mp3 cbr", 0, cbr, {{"nBitRate", 192}, {"nMode", 3}, {"bCRC", 0x00000200}}},
      {"mp3 vbr", 0, vbr, {{"nBitRate", 192}, {"nMode", 3}, {"nMaxBitRate", 320}, {"bCRC", 0x00014200}}},
      {"ogg", 12, ogg, {{"nMinBitRate", 64}, {"nMaxBitRate", 224}, {"nBitRate", 224}}},
      {"wma", 7, wma, {{"nBitRate", 256}}},
      {"wma index outside the list", 7, outOfRange, {{"nBitRate", 128}}},
      {"wav", 10, cbr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsMap(EncoderKeyDefaults(c.type, c.settings)), c.expected);
  }
}

TEST(EncoderKeyDefaults, AKeyInTheSettingsFileWins) {
  // Encoder 0 has a set nBitRate and an empty nMode. The entry for encoder 12 is there to show
  // that sections do not mix.
  const PrivateProfile ini = PrivateProfile::FromText("[EncoderSetting_00]\nnBitRate=256\nnMode=\n[EncoderSetting_12]\nnBitRate=96\n");
  EncoderSettings settings;
  settings.mp3Cbr = 10;
  const auto missing = AsMap(DefaultsMissingFrom(ini, 0, settings));
  EXPECT_EQ(missing.count("nBitRate"), 0u);
  EXPECT_EQ(missing.at("nMode"), settings.mp3Mode);  // an empty value counts as absent
  EXPECT_EQ(missing.count("bCRC"), 1u);
  EXPECT_EQ(EncoderSettingSection(7), "EncoderSetting_07");

  // Filling a copy must keep 256 and not put in the 192 that mp3Cbr = 10 stands for, and it must
  // leave the other section alone.
  PrivateProfile overlay = ini;
  AddEncoderKeyDefaults(overlay, 0, settings);
  EXPECT_EQ(overlay.GetInt("EncoderSetting_00", "nBitRate", 0), 256);
  EXPECT_EQ(overlay.GetInt("EncoderSetting_00", "nMode", -1), settings.mp3Mode);
  EXPECT_EQ(overlay.GetInt("EncoderSetting_12", "nBitRate", 0), 96);
}

}  // namespace
}  // namespace quaverly::rip
