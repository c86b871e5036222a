/*
 * Translates the main window's output settings into the keys the rip encoders read, and fills in
 * those the settings file leaves unset. EncoderKeyDefaults does the translation,
 * DefaultsMissingFrom filters it against the file, and AddEncoderKeyDefaults stores the rest. This
 * has to happen before the encoder is constructed, since its constructor reads the keys.
 */
#include "rip/EncoderKeyDefaults.h"

#include <cstdio>

#include "common/PrivateProfile.h"
#include "pipeline/Bitrates.h"

namespace quaverly::rip {
namespace {

constexpr int kLameEncoder = 0;
constexpr int kWmaEncoder = 7;
constexpr int kOggEncoder = 12;
constexpr int kFlacEncoder = 15;
constexpr int kOpusEncoder = 16;
constexpr int32_t kDefaultVbrMethodPlusOne = 1;  // VBR_METHOD_DEFAULT + 1

int32_t Kbps(int8_t index) { return static_cast<int32_t>(BitrateFromIndex(index)); }

}  // namespace

std::vector<EncoderKeyDefault> EncoderKeyDefaults(int encoderType, const EncoderSettings& s) {
  switch (encoderType) {
    case kLameEncoder: {
      // The masks keep each value within its four bits. Quality 2 gives 0x200; with VBR quality 4
      // the method adds 0x10000 and the quality 0x4000, making 0x14200 (82432).
      int32_t bits = (s.mp3Quality & 0xF) << 8;
      std::vector<EncoderKeyDefault> keys = {{"nBitRate", Kbps(s.mp3Cbr)}, {"nMode", s.mp3Mode & 0xF}};
      if (s.mp3RateMode == 1) {
        bits |= kDefaultVbrMethodPlusOne << 16 | (s.mp3VbrQuality & 0xF) << 12;
        keys.push_back({"nMaxBitRate", Kbps(s.mp3VbrMax)});
      }
      keys.push_back({"bCRC", bits});
      return keys;
    }
    case kOggEncoder:
      return {{"nMinBitRate", Kbps(s.oggMin)}, {"nMaxBitRate", Kbps(s.oggMax)}, {"nBitRate", Kbps(s.oggMax)}};
    case kWmaEncoder:
      return {{"nBitRate", Kbps(s.wmaBitrate)}};
    case kFlacEncoder:
      return {{"nUser1", s.flacLevel}, {"nUser2", s.flacVerify}};
    case kOpusEncoder:
      // Opus already holds its rate in kbit/s, so it skips the index lookup the other bit rates go
      // through.
      return {{"nBitRate", s.opusBitrate}, {"nMode", s.opusMode}};
    default:
      return {};
  }
}

// Must produce the same name as CEncoder::ReadSettings; type 0 gives "EncoderSetting_00".
std::string EncoderSettingSection(int encoderType) {
  char section[32];
  std::snprintf(section, sizeof section, "EncoderSetting_%02d", encoderType);
  return section;
}

std::vector<EncoderKeyDefault> DefaultsMissingFrom(const PrivateProfile& brondelIni, int encoderType,
                                                   const EncoderSettings& settings) {
  const std::string section = EncoderSettingSection(encoderType);
  std::vector<EncoderKeyDefault> missing;
  for (EncoderKeyDefault& d : EncoderKeyDefaults(encoderType, settings)) {
    // An empty value keeps the default too, as the encoder reads its keys.
    const auto value = brondelIni.Get(section, d.key);
    // A stored "0" is a value and blocks the default. The key may be moved out here because the
    // lookup above is done with it.
    if (!value || value->empty()) missing.push_back(std::move(d));
  }
  return missing;
}

void AddEncoderKeyDefaults(PrivateProfile& brondelIni, int encoderType, const EncoderSettings& settings) {
  const std::string section = EncoderSettingSection(encoderType);
  for (const EncoderKeyDefault& d : DefaultsMissingFrom(brondelIni, encoderType, settings))
    brondelIni.SetInt(section, d.key, d.value);
}

}  // namespace quaverly::rip
