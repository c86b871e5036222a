#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quaverly {

// Output format index: also the position in the main window's format list.
enum OutputFormat : int32_t {
  kFormatWav = 0,
  kFormatWma = 1,
  kFormatMp3 = 2,
  kFormatOgg = 3,
  kFormatFlac = 4,
  kFormatOpus = 5,
  kLastFormat = kFormatOpus,
};

// The text of an output format, which is also its target extension: "wav",
// "wma", "mp3", "ogg", "flac", "opus"; 99 (the input kind "other") gives "UNKNOWN";
// anything else "".
std::string FormatText(int formatIndex);
// The output format whose text is `text` (exactly, lower case); none for any
// other text.
std::optional<int> OutputFormatOfText(std::string_view text);

// The output-folder entry that means "next to each source".
inline constexpr const char* kSourceFolderSentinel = "源目录";

// The encoder options shared by the dialogs and the conversion pipeline,
// persisted in Config.ini. Bit-rate fields are indices into the bit-rate list.
struct EncoderSettings {
  int8_t mp3RateMode = 0;      // [MP3] CBR_VBR: 0 CBR, 1 VBR
  int8_t mp3Cbr = 8;           // [MP3] CBR
  int8_t mp3VbrMin = 0;        // [MP3] VBRMin
  int8_t mp3VbrMax = 8;        // [MP3] VBRMax
  int8_t mp3VbrQuality = 0;    // [MP3] VBRQuality 0..9
  int8_t mp3SampleRate = 1;    // [MP3] SampleRate: 48, 44.1, 32, 24, 22.05, 16 kHz
  int8_t mp3Quality = 5;       // [MP3] Quality 0 best .. 9 fastest
  int8_t mp3Mode = 1;          // [MP3] Mode: 0 stereo, 1 joint, 2 dual, 3 mono
  int8_t mp3ForcedMidSide = 0; // [MP3] Forced
  int8_t oggMin = 0;           // [OGG] VBRMIN
  int8_t oggMax = 8;           // [OGG] VBRMAX
  int8_t wmaBitrate = 8;       // [WMA] CBR
  int32_t outputFormat = kFormatMp3;  // [General] OutputFormat
  int8_t oggMode = 0;          // [OGG] Mode: 0 bit rate (managed, the two rates above), 1 quality
  int8_t oggQuality = 3;       // [OGG] Quality, -1..10 as oggenc counts
  int32_t jobs = 0;            // [General] Jobs: files converted at once; 0 one per core
  int8_t flacLevel = 5;        // [FLAC] Level 0 fastest .. 8 smallest
  int8_t flacVerify = 1;       // [FLAC] Verify: decode each frame again and compare
  int32_t opusBitrate = 160;   // [OPUS] Bitrate, kbit/s
  int8_t opusMode = 0;         // [OPUS] Mode: 0 VBR, 1 constrained VBR, 2 hard CBR
  int8_t replayGain = 0;       // [General] ReplayGain: tag targets with their loudness
  int8_t mp3Resample = 0;      // [MP3] Resample: 1 encodes at SampleRate, 0 keeps the source's rate

  bool operator==(const EncoderSettings&) const = default;
};

// Missing file or keys give the defaults above; values are not validated,
// byte fields keep the low eight bits of what was read.
EncoderSettings LoadEncoderSettings(const std::filesystem::path& configIni);
// Writes every key in the fixed order; false when the file cannot be written.
bool SaveEncoderSettings(const EncoderSettings& settings, const std::filesystem::path& configIni);

// The most files a job converts at once.
inline constexpr int kMaxConversionsAtOnce = 32;
// Files a job converts at once: the Jobs setting, or one per core when it
// is 0 (or out of range), at most kMaxConversionsAtOnce.
int ConversionsAtOnce(const EncoderSettings& settings);

// Opus bit rates the encoder takes, kbit/s.
inline constexpr int kMinOpusBitrate = 6;
inline constexpr int kMaxOpusBitrate = 510;

// The MP3 output rate in Hz the settings ask for; 0 keeps the source's rate.
int Mp3OutputRate(const EncoderSettings& settings);

}  // namespace quaverly
