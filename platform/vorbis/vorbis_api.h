// Interface of the Vorbis module: seven C entry points and their packed
// records. Pointer slots of the tag record and the comment entries are
// widened to 8 bytes so that the field order is kept on 64-bit systems.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VB_DEC_END_OF_STREAM 8195
#define VB_CONFIG_DECODER 256

#pragma pack(push, 1)
typedef struct VorbisEncoderConfig {
  uint32_t dwConfig;        /*  0 kind: 0 */
  uint32_t reserved1;       /*  4 */
  uint32_t reserved2;       /*  8 */
  uint32_t dwChannels;      /* 12 */
  uint32_t dwSampleRate;    /* 16 Hz */
  uint32_t dwMinBitrate;    /* 20 bit/s */
  uint32_t dwNomBitrate;    /* 24 bit/s */
  uint32_t dwMaxBitrate;    /* 28 bit/s */
  uint32_t reserved3;       /* 32 */
  uint8_t btReserved[220];  /* 36 */
} VorbisEncoderConfig;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VorbisEncoderConfig) == 256, "encoder configuration is 256 bytes");
static_assert(offsetof(VorbisEncoderConfig, dwMaxBitrate) == 28, "encoder configuration offsets");
}
#endif
