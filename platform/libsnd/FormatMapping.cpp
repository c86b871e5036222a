/*
 * Translates format values between this interface and libsndfile in both directions. Each side
 * packs a container and an encoding into one integer, so both parts are masked out, mapped
 * separately and joined again. Linear PCM is one encoding here but one subtype per width in
 * libsndfile, so the bit count travels beside the format value: ToSndfileFormat takes it in and
 * BitsPerSample gives it back.
 */
#include "FormatMapping.h"

#include <sndfile.h>

#include "LibSndApi.h"

namespace quaverly::libsnd {
namespace {

// A width of 0 counts as 16 bits; widths such as 12 or 20 give nothing.
std::optional<int> PcmSubtype(uint32_t bits, bool unsigned8) {
  switch (bits) {
    case 8: return unsigned8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 0:
    case 16: return SF_FORMAT_PCM_16;
    case 24: return SF_FORMAT_PCM_24;
    case 32: return SF_FORMAT_PCM_32;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<int> ToSndfileFormat(uint32_t format, uint32_t bitsPerSample) {
  // The raw values are compared whole, before any masking, and fix 16 bits whatever bitsPerSample
  // says.
  if (format == SND_FORMAT_RAW_BE16) return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
  if (format == SND_FORMAT_RAW_LE16) return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  int container = 0;
  switch (format & SND_FORMAT_CONTAINER_MASK) {
    case SND_FORMAT_WAV: container = SF_FORMAT_WAV; break;
    case SND_FORMAT_AIFF: container = SF_FORMAT_AIFF; break;
    // AU exists in both byte orders, so it carries an explicit one; WAV and AIFF leave theirs to
    // libsndfile's default.
    case SND_FORMAT_AU: container = SF_FORMAT_AU | SF_ENDIAN_BIG; break;
    case SND_FORMAT_AULE: container = SF_FORMAT_AU | SF_ENDIAN_LITTLE; break;
    default: return std::nullopt;
  }
  std::optional<int> subtype;
  switch (format & SND_ENCODING_MASK) {
    // 8-bit WAV is unsigned by definition; the other containers store it signed.
    case SND_ENCODING_PCM: subtype = PcmSubtype(bitsPerSample, container == SF_FORMAT_WAV); break;
    case SND_ENCODING_ULAW: subtype = SF_FORMAT_ULAW; break;
    case SND_ENCODING_ALAW: subtype = SF_FORMAT_ALAW; break;
    case SND_ENCODING_IMA_ADPCM: subtype = SF_FORMAT_IMA_ADPCM; break;
    case SND_ENCODING_MS_ADPCM: subtype = SF_FORMAT_MS_ADPCM; break;
    default: return std::nullopt;
  }
  if (!subtype) return std::nullopt;
  return container | *subtype;
}

// Signed and unsigned 8-bit both become plain PCM. An unnamed part does not spoil the other: a
// float WAV keeps its container with encoding 0, and 16-bit FLAC keeps PCM with container 0. Raw
// data other than 16-bit gives 0 altogether.
uint32_t FromSndfileFormat(int sndfileFormat) {
  const int type = sndfileFormat & SF_FORMAT_TYPEMASK;
  const int subtype = sndfileFormat & SF_FORMAT_SUBMASK;
  const int endian = sndfileFormat & SF_FORMAT_ENDMASK;
  if (type == SF_FORMAT_RAW) {
    if (subtype != SF_FORMAT_PCM_16) return 0;
    return endian == SF_ENDIAN_BIG ? SND_FORMAT_RAW_BE16 : SND_FORMAT_RAW_LE16;
  }
  uint32_t container = 0;
  switch (type) {
    case SF_FORMAT_WAV: container = SND_FORMAT_WAV; break;
    case SF_FORMAT_AIFF: container = SND_FORMAT_AIFF; break;
    case SF_FORMAT_AU: container = endian == SF_ENDIAN_LITTLE ? SND_FORMAT_AULE : SND_FORMAT_AU; break;
    default: break;
  }
  uint32_t encoding = 0;
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: encoding = SND_ENCODING_PCM; break;
    case SF_FORMAT_ULAW: encoding = SND_ENCODING_ULAW; break;
    case SF_FORMAT_ALAW: encoding = SND_ENCODING_ALAW; break;
    case SF_FORMAT_IMA_ADPCM: encoding = SND_ENCODING_IMA_ADPCM; break;
    case SF_FORMAT_MS_ADPCM: encoding = SND_ENCODING_MS_ADPCM; break;
    default: break;
  }
  return container | encoding;
}

// Counts stored bits, not decoded ones: u-law and A-law give 8 and the ADPCM kinds 4, though all
// of them decode to wider samples.
uint32_t BitsPerSample(int sndfileFormat) {
  switch (sndfileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 32;
    case SF_FORMAT_DOUBLE: return 64;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return 4;
    default: return 0;
  }
}

}  // namespace quaverly::libsnd
