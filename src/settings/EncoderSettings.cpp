/*
 * Maps output formats to their texts and moves the encoder options between a settings structure
 * and an INI file. One table of section, key and field drives both loading and saving of the byte
 * options; the wider fields and the keys that may be absent are handled by hand. Two helpers turn
 * stored choices into an MP3 rate and a number of parallel conversions, and cope there with values
 * out of range.
 */
#include "settings/EncoderSettings.h"

#include <algorithm>
#include <thread>

#include "common/PrivateProfile.h"

namespace quaverly {

std::string FormatText(int formatIndex) {
  switch (formatIndex) {
    case kFormatWav: return "wav";
    case kFormatWma: return "wma";
    case kFormatMp3: return "mp3";
    case kFormatOgg: return "ogg";
    case kFormatFlac: return "flac";
    case kFormatOpus: return "opus";
    case 99: return "UNKNOWN";
    default: return "";
  }
}

// With resampling on, index 1 gives 44100; an index outside 0 to 5 gives 0, just as resampling off
// does.
int Mp3OutputRate(const EncoderSettings& settings) {
  static constexpr int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000};
  if (settings.mp3Resample == 0 || settings.mp3SampleRate < 0 || settings.mp3SampleRate >= 6) return 0;
  return kRates[settings.mp3SampleRate];
}

std::optional<int> OutputFormatOfText(std::string_view text) {
  // Searching through FormatText keeps both directions in step. Only real formats are tried, so
  // "UNKNOWN" and an empty text find nothing.
  for (int f = kFormatWav; f <= kLastFormat; ++f)
    if (FormatText(f) == text) return f;
  return std::nullopt;
}
namespace {

// One row per key, in the order SaveEncoderSettings writes them.
struct ByteKey {
  const char* section;
  const char* key;
  // A member pointer, so one row can read or write its field in whichever settings object is at
  // hand.
  int8_t EncoderSettings::*field;
};
constexpr ByteKey kByteKeys[] = {
    {"MP3", "CBR", &EncoderSettings::mp3Cbr},
    {"MP3", "CBR_VBR", &EncoderSettings::mp3RateMode},
    {"MP3", "Mode", &EncoderSettings::mp3Mode},
    {"MP3", "Forced", &EncoderSettings::mp3ForcedMidSide},
    {"MP3", "Quality", &EncoderSettings::mp3Quality},
    {"MP3", "SampleRate", &EncoderSettings::mp3SampleRate},
    {"MP3", "VBRMax", &EncoderSettings::mp3VbrMax},
    {"MP3", "VBRMin", &EncoderSettings::mp3VbrMin},
    {"MP3", "VBRQuality", &EncoderSettings::mp3VbrQuality},
    {"OGG", "VBRMAX", &EncoderSettings::oggMax},
    {"OGG", "VBRMIN", &EncoderSettings::oggMin},
    {"OGG", "Mode", &EncoderSettings::oggMode},
    {"OGG", "Quality", &EncoderSettings::oggQuality},
    {"WMA", "CBR", &EncoderSettings::wmaBitrate},
    {"FLAC", "Level", &EncoderSettings::flacLevel},
    {"FLAC", "Verify", &EncoderSettings::flacVerify},
    {"OPUS", "Mode", &EncoderSettings::opusMode},
    {"General", "ReplayGain", &EncoderSettings::replayGain},
};

}  // namespace

EncoderSettings LoadEncoderSettings(const std::filesystem::path& configIni) {
  const PrivateProfile ini = PrivateProfile::Load(configIni);
  EncoderSettings s;
  // Each field's default serves as the fallback for a missing key. The cast keeps the low byte, so
  // 300 is stored as 44.
  for (const ByteKey& k : kByteKeys)
    s.*k.field = static_cast<int8_t>(ini.GetInt(k.section, k.key, s.*k.field));
  s.outputFormat = ini.GetInt("General", "OutputFormat", s.outputFormat);
  s.jobs = ini.GetInt("General", "Jobs", s.jobs);
  s.mp3Resample = ini.GetInt("MP3", "Resample", 0) != 0 ? 1 : 0;
  s.opusBitrate = ini.GetInt("OPUS", "Bitrate", s.opusBitrate);
  return s;
}

bool SaveEncoderSettings(const EncoderSettings& s, const std::filesystem::path& configIni) {
  // Loaded first so that the changes are made on top of what the file already holds.
  PrivateProfile ini = PrivateProfile::Load(configIni);
  for (const ByteKey& k : kByteKeys) ini.SetInt(k.section, k.key, s.*k.field);
  ini.SetInt("General", "OutputFormat", s.outputFormat);
  ini.SetInt("OPUS", "Bitrate", s.opusBitrate);
  // Like "Jobs": only a rate the user picked is written, so a file saved
  // before the key existed keeps every source's rate.
  if (s.mp3Resample != 0)
    ini.SetInt("MP3", "Resample", 1);
  else
    ini.RemoveKey("MP3", "Resample");
  // "Jobs" is there only while the user chose a number; without it every
  // machine converts one file per core.
  if (s.jobs != 0)
    ini.SetInt("General", "Jobs", s.jobs);
  else
    ini.RemoveKey("General", "Jobs");
  return ini.Save(configIni);
}

int ConversionsAtOnce(const EncoderSettings& settings) {
  // A count such as -1 or 33 falls through to the core count.
  if (settings.jobs >= 1 && settings.jobs <= kMaxConversionsAtOnce) return settings.jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  // The library may report 0 cores when it cannot tell, which gives 1; 64 cores give 32.
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxConversionsAtOnce));
}

}  // namespace quaverly
