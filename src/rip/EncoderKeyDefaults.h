#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/EncoderSettings.h"

namespace quaverly {
class PrivateProfile;
}

namespace quaverly::rip {

struct EncoderKeyDefault {
  std::string key;  // a key of section "EncoderSetting_%02d"
  int32_t value = 0;
};

// The main window's output settings as defaults of the rip encoder's keys,
// so a rip uses the bit rate and mode the user picked:
//   MP3 (type 0): bit-rate index -> nBitRate (kbit/s); channel mode -> nMode;
//     bCRC bits 8-11 = encoding quality; with VBR, bits 16-19 = VBR method
//     + 1 (the default method), bits 12-15 = VBR quality and the VBR maximum
//     index -> nMaxBitRate;
//   Ogg (type 12): minimum and maximum indices -> nMinBitRate and
//     nMaxBitRate, nBitRate = the maximum (as file conversion does);
//   WMA (type 7): bit-rate index -> nBitRate;
//   FLAC (type 15): level -> nUser1, verify -> nUser2;
//   Opus (type 16): bit rate (kbit/s) -> nBitRate, mode -> nMode.
// Other encoder types take nothing from the main window.
std::vector<EncoderKeyDefault> EncoderKeyDefaults(int encoderType, const EncoderSettings& settings);

// The section name of an encoder type's keys.
std::string EncoderSettingSection(int encoderType);

// The defaults whose key the settings file does not set: a key present in
// the file wins.
std::vector<EncoderKeyDefault> DefaultsMissingFrom(const PrivateProfile& brondelIni, int encoderType,
                                                   const EncoderSettings& settings);

// Writes the missing defaults into `brondelIni` (a copy the encoder reads
// its keys from; it is never saved).
void AddEncoderKeyDefaults(PrivateProfile& brondelIni, int encoderType, const EncoderSettings& settings);

}  // namespace quaverly::rip
