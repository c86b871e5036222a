// Interface of the lame_enc module: six C entry points and the packed
// 331-byte configuration record (kind 256) through which callers pass the
// stream settings. Fields are fixed-width so the layout is the same on every
// platform; the stream handle is pointer-wide.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BE_CONFIG_LAME 256
#define BE_ERR_SUCCESSFUL 0u
#define BE_ERR_INVALID_FORMAT 1u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 2u
#define BE_ERR_NO_MORE_HANDLES 3u
#define BE_ERR_INVALID_HANDLE 4u
#define BE_ERR_BUFFER_TOO_SMALL 5u

#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

/* dwMpegVersion: a wish; the output sample rate decides the stream's version. */
#define MPEG1 1
#define MPEG2 0

/* nVbrMethod, used when bEnableVBR is set. */
#define VBR_METHOD_NONE (-1)
#define VBR_METHOD_DEFAULT 0
#define VBR_METHOD_OLD 1
#define VBR_METHOD_NEW 2
#define VBR_METHOD_MTRH 3
#define VBR_METHOD_ABR 4

typedef uintptr_t HBE_STREAM;
typedef uint32_t BE_ERR;

#pragma pack(push, 1)
typedef struct LameConfig {
  uint32_t dwConfig;          /*   0 kind: BE_CONFIG_LAME */
  uint32_t dwStructVersion;   /*   4 1 */
  uint32_t dwStructSize;      /*   8 331 */
  uint32_t dwSampleRate;      /*  12 input rate, Hz */
  uint32_t dwReSampleRate;    /*  16 output rate, 0 = encoder decides */
  int32_t nMode;              /*  20 BE_MP3_MODE_* */
  uint32_t dwBitrate;         /*  24 kbit/s (CBR, VBR minimum) */
  uint32_t dwMaxBitrate;      /*  28 kbit/s, VBR only */
  int32_t nPreset;            /*  32 algorithm quality 0 (best) .. 9 (fastest); else encoder default */
  uint32_t dwMpegVersion;     /*  36 1 = MPEG-1, 0 = MPEG-2 */
  uint32_t dwPsyModel;        /*  40 */
  uint32_t dwEmphasis;        /*  44 0 none, 1 50/15 us, 3 CCITT J.17 */
  int32_t bPrivate;           /*  48 */
  int32_t bCRC;               /*  52 */
  int32_t bCopyright;         /*  56 */
  int32_t bOriginal;          /*  60 */
  int32_t bWriteVBRHeader;    /*  64 */
  int32_t bEnableVBR;         /*  68 */
  int32_t nVBRQuality;        /*  72 0..9 */
  uint32_t dwVbrAbr_bps;      /*  76 ABR average, bit/s */
  int32_t nVbrMethod;         /*  80 VBR_METHOD_* */
  int32_t bNoRes;             /*  84 bit reservoir off */
  int32_t bStrictIso;         /*  88 */
  uint16_t nQuality;          /*  92 low byte overrides nPreset when the high byte is its complement */
  uint8_t bForceMS;           /*  94 joint stereo: mid-side in every frame */
  uint8_t btReserved[236];    /*  95 */
} LameConfig;

typedef struct LameVersion {
  uint8_t byDLLMajorVersion;
  uint8_t byDLLMinorVersion;
  uint8_t byMajorVersion;
  uint8_t byMinorVersion;
  uint8_t byDay;
  uint8_t byMonth;
  uint16_t wYear;
  char zHomepage[129];
  uint8_t byAlphaLevel;
  uint8_t byBetaLevel;
  uint8_t byMMXEnabled;
  uint8_t btReserved[128];
} LameVersion;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(LameConfig) == 331, "configuration record is 331 bytes");
static_assert(offsetof(LameConfig, dwSampleRate) == 12 && offsetof(LameConfig, nMode) == 20 &&
                  offsetof(LameConfig, dwBitrate) == 24 && offsetof(LameConfig, nPreset) == 32 &&
                  offsetof(LameConfig, dwMpegVersion) == 36 && offsetof(LameConfig, bCRC) == 52 &&
                  offsetof(LameConfig, bWriteVBRHeader) == 64 && offsetof(LameConfig, nVBRQuality) == 72 &&
                  offsetof(LameConfig, dwVbrAbr_bps) == 76 && offsetof(LameConfig, bNoRes) == 84 &&
                  offsetof(LameConfig, bStrictIso) == 88 && offsetof(LameConfig, nQuality) == 92 &&
                  offsetof(LameConfig, bForceMS) == 94 && offsetof(LameConfig, btReserved) == 95,
              "configuration record offsets");
static_assert(sizeof(HBE_STREAM) == sizeof(void*), "stream handle is pointer-wide");
static_assert(sizeof(LameVersion) == 268, "version record is 268 bytes");
#endif

typedef BE_ERR (*BEINITSTREAM)(LameConfig* config, uint32_t* samplesPerChunk, uint32_t* outBufferSize,
                               HBE_STREAM* stream);
typedef BE_ERR (*BEENCODECHUNK)(HBE_STREAM stream, uint32_t samples, const int16_t* input, uint8_t* output,
                                uint32_t* outBytes);
typedef BE_ERR (*BEDEINITSTREAM)(HBE_STREAM stream, uint8_t* output, uint32_t* outBytes);
typedef BE_ERR (*BECLOSESTREAM)(HBE_STREAM stream);
typedef void (*BEVERSION)(LameVersion* version);
typedef BE_ERR (*BEWRITEVBRHEADER)(const char* mp3FileName);

#ifdef __cplusplus
}
#endif
