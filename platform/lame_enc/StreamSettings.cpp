/*
 * Turns a caller's configuration record into encoder settings. ApplyConfig drives the work: it
 * refuses fields it cannot map, picks the output sample rate, derives the MPEG version from it and
 * only then sets the bit rates, because the version decides which table they are rounded to.
 * Output and bit rates that miss their table move to the nearest entry, with a debug message,
 * instead of failing the call. When no output rate is chosen the version is unknown, and bit rates
 * skip the tables.
 */
#include "StreamSettings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/AppPaths.h"
#include "common/DebugLog.h"

namespace quaverly::lame_enc {
namespace {

constexpr std::array<int, 14> kMpeg1Rates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Serves MPEG-2.5 too, as NearestBitrate singles out only version 1.
constexpr std::array<int, 14> kMpeg2Rates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 9> kSampleRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Read once per loaded module: its C entry points bring no settings along.
const ModuleLog& Log() {
  static const ModuleLog log(AppPaths::FromEnvironment().BrondelIni(), "DebugEncoder");
  return log;
}

// The comparison is strict, so a tie keeps the lower rate: 28000 gives 24000. Anything above the
// table, such as 96000, ends at 48000.
int NearestSampleRate(int rate) {
  int best = kSampleRates[0];
  for (int r : kSampleRates)
    if (std::abs(r - rate) < std::abs(best - rate)) best = r;
  return best;
}

const char* VersionName(int version) { return version == 1 ? "MPEG-1" : version == 0 ? "MPEG-2" : "MPEG-2.5"; }

// Output rate for the record: the asked-for rate, else the input rate (or
// half of it when MPEG-2 is asked for an MPEG-1 rate). 0 leaves an input
// rate no stream carries to the encoder's own choice.
int ChooseOutputRate(const LameConfig& c) {
  const int in = static_cast<int>(c.dwSampleRate);
  if (c.dwReSampleRate != 0) {
    const int asked = static_cast<int>(c.dwReSampleRate);
    const int out = NearestSampleRate(asked);
    if (out != asked) QV_DEBUG(Log(), "output rate %d Hz is not an MP3 rate: using %d Hz", asked, out);
    return out;
  }
  const int version = MpegVersionOfRate(in);
  if (version < 0) return 0;
  // Half of each MPEG-1 rate is an MPEG-2 rate: 48000, 44100 and 32000 become 24000, 22050 and
  // 16000. The opposite wish is only logged, so 22050 Hz input stays MPEG-2.
  if (c.dwMpegVersion == MPEG2 && version == 1) return in / 2;
  if (c.dwMpegVersion == MPEG1 && version != 1)
    QV_DEBUG(Log(), "MPEG-1 asked for %d Hz input: writing %s", in, VersionName(version));
  return in;
}

int ClampedBitrate(int version, uint32_t kbps, const char* what) {
  // Capping before the cast keeps a huge unsigned value from turning negative and landing on the
  // lowest rate: 4000000000 becomes 1000, then 320 in the MPEG-1 table.
  const int asked = static_cast<int>(kbps > 1000 ? 1000 : kbps);
  const int got = NearestBitrate(version, asked);
  if (got != asked) QV_DEBUG(Log(), "%s %d kbit/s is not in the %s table: using %d", what, asked, VersionName(version), got);
  return got;
}

}  // namespace

int MpegVersionOfRate(int rate) {
  switch (rate) {
    case 32000: case 44100: case 48000: return 1;
    case 16000: case 22050: case 24000: return 0;
    case 8000: case 11025: case 12000: return 2;
    default: return -1;
  }
}

// A tie keeps the lower entry: 144 lies midway between 128 and 160 for MPEG-1 and gives 128, while
// the MPEG-2 table holds 144 itself. Zero gives the lowest entry, 32 or 8.
int NearestBitrate(int mpegVersion, int kbps) {
  const auto& table = mpegVersion == 1 ? kMpeg1Rates : kMpeg2Rates;
  int best = table[0];
  for (int r : table)
    if (std::abs(r - kbps) < std::abs(best - kbps)) best = r;
  return best;
}

BE_ERR ApplyConfig(const LameConfig& c, lame_t gfp, int& channels) {
  if (c.dwSampleRate == 0 || c.dwSampleRate > 768000) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // Indexed by nMode, so the order must follow BE_MP3_MODE_*, and the range check has to come
  // before the lookup.
  static constexpr MPEG_mode kModes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
  if (c.nMode < 0 || c.nMode > 3) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  if (c.dwEmphasis > 3 || c.dwEmphasis == 2) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  channels = c.nMode == BE_MP3_MODE_MONO ? 1 : 2;

  lame_set_in_samplerate(gfp, static_cast<int>(c.dwSampleRate));
  lame_set_num_channels(gfp, channels);
  lame_set_mode(gfp, kModes[c.nMode]);
  if (c.nMode == BE_MP3_MODE_JSTEREO && c.bForceMS) lame_set_force_ms(gfp, 1);
  const int outRate = ChooseOutputRate(c);
  if (outRate) lame_set_out_samplerate(gfp, outRate);
  // Without a known output rate the encoder picks one; it also keeps bit
  // rates inside that version's table.
  const int version = outRate ? MpegVersionOfRate(outRate) : -1;

  int quality = c.nPreset >= 0 && c.nPreset <= 9 ? c.nPreset : -1;
  // 0xFD02 selects quality 2, because 0xFD is the complement of 0x02. A zeroed field fails the
  // test and leaves nPreset in force.
  const uint16_t q = c.nQuality;
  if ((q >> 8) == (~q & 0xFF) && (q & 0xFF) <= 9) quality = q & 0xFF;
  if (quality >= 0) lame_set_quality(gfp, quality);

  lame_set_error_protection(gfp, c.bCRC != 0);
  lame_set_copyright(gfp, c.bCopyright != 0);
  lame_set_original(gfp, c.bOriginal != 0);
  lame_set_extension(gfp, c.bPrivate != 0);
  lame_set_emphasis(gfp, static_cast<int>(c.dwEmphasis));
  lame_set_bWriteVbrTag(gfp, c.bWriteVBRHeader != 0);
  lame_set_disable_reservoir(gfp, c.bNoRes != 0);
  lame_set_strict_ISO(gfp, c.bStrictIso != 0);
  // Keeps LAME from adding ID3 tags to the output on its own.
  lame_set_write_id3tag_automatic(gfp, 0);

  const int32_t method = c.nVbrMethod;
  // Constant bit rate ends here, so dwMaxBitrate and the VBR fields have no effect on it.
  if (!c.bEnableVBR || method == VBR_METHOD_NONE) {
    lame_set_VBR(gfp, vbr_off);
    lame_set_brate(gfp, version >= 0 ? ClampedBitrate(version, c.dwBitrate, "bit rate") : static_cast<int>(c.dwBitrate));
    return BE_ERR_SUCCESSFUL;
  }
  if (method < VBR_METHOD_NONE || method > VBR_METHOD_ABR) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  if (method == VBR_METHOD_ABR) {
    lame_set_VBR(gfp, vbr_abr);
    // The average is in bit/s, and zero falls back to dwBitrate. Division drops the remainder, so
    // 128500 gives 128; the result is then held between 8 and 320.
    const uint32_t bps = c.dwVbrAbr_bps ? c.dwVbrAbr_bps : c.dwBitrate * 1000;
    const int kbps = static_cast<int>(std::min<uint32_t>(bps / 1000, 320));
    lame_set_VBR_mean_bitrate_kbps(gfp, kbps < 8 ? 8 : kbps);
  } else {
    // Default, new and MTRH all select vbr_mtrh; only VBR_METHOD_OLD differs.
    lame_set_VBR(gfp, method == VBR_METHOD_OLD ? vbr_rh : vbr_mtrh);
    lame_set_VBR_q(gfp, c.nVBRQuality < 0 ? 0 : c.nVBRQuality > 9 ? 9 : c.nVBRQuality);
  }
  // From here dwBitrate is a lower limit, for ABR as well; zero sets none.
  if (c.dwBitrate) {
    lame_set_VBR_min_bitrate_kbps(gfp, version >= 0 ? ClampedBitrate(version, c.dwBitrate, "minimum bit rate")
                                                    : static_cast<int>(c.dwBitrate));
  }
  if (c.dwMaxBitrate) {
    lame_set_VBR_max_bitrate_kbps(gfp, version >= 0 ? ClampedBitrate(version, c.dwMaxBitrate, "maximum bit rate")
                                                    : static_cast<int>(c.dwMaxBitrate));
  }
  return BE_ERR_SUCCESSFUL;
}

}  // namespace quaverly::lame_enc
