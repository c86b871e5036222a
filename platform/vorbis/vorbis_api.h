// Interface of the Vorbis module: seven C entry points and their packed
// records. Pointer slots of the tag record and the comment entries are
// widened to 8 bytes so that the field order is kept on 64-bit systems.
//
// Tag record (60 bytes):
//    0 u32 4 | 4 u32 0 | 8 u32 1 | 12 u32 32 | 16 u32 0
//   20 ptr artist | 28 ptr album | 36 ptr title | 44 ptr comment
//   52 u32 0 | 56 u32 0
//
// Decoder record (256 bytes): the caller sets offset 0 to 256 and zeroes
// the rest; the decoder fills 12 total length (ms), 16 position (ms),
// 20 decode buffer size (bytes), 24 nominal bit rate (bit/s), 28 rate (Hz),
// 32 channels; 40 holds the decoder's own stream handle.
//
// Comment list (owned by the decoder until vbDecClose):
//    8 u32 entry count | 12 u32 entry stride
//   entry i starts at offset 12 + i * stride, so the first entry's leading
//   four bytes are the stride field itself. Entry layout (40 bytes):
//    8 ptr artist | 16 ptr album | 24 ptr title | 32 ptr description
//   Each text is NUL-terminated UTF-8, or null when the block lacks it.
//
// The records are packed: copy a field before taking its address.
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
  float fQuality;           /* 36 quality mode (-0.1 .. 1.0) when above 0; the bit rates are then unused */
  uint8_t btReserved[216];  /* 40 */
} VorbisEncoderConfig;

typedef struct VorbisTagRecord {
  uint32_t dwKind;          /*  0 4 */
  uint32_t reserved1;       /*  4 0 */
  uint32_t dwVersion;       /*  8 1 */
  uint32_t dwSize;          /* 12 32 */
  uint32_t reserved2;       /* 16 0 */
  const char* artist;       /* 20 */
  const char* album;        /* 28 */
  const char* title;        /* 36 */
  const char* comment;      /* 44 */
  uint32_t reserved3;       /* 52 0 */
  uint32_t reserved4;       /* 56 0 */
} VorbisTagRecord;

/* dwVersion 2 of the tag record: the fields above, then these (92 bytes). */
#define VB_TAG_RECORD_VERSION_EXTENDED 2
typedef struct VorbisTagRecordEx {
  VorbisTagRecord base;     /*  0 dwVersion 2, dwSize 92 */
  const char* date;         /* 60 */
  const char* genre;        /* 68 */
  const char* encodedBy;    /* 76 */
  uint32_t dwTrackNumber;   /* 84 0 = none */
  uint32_t dwTrackCount;    /* 88 0 = none */
} VorbisTagRecordEx;

typedef struct VorbisDecoderRecord {
  uint32_t dwConfig;        /*  0 VB_CONFIG_DECODER, set by the caller */
  uint32_t reserved1;       /*  4 */
  uint32_t reserved2;       /*  8 */
  uint32_t dwTotalMs;       /* 12 total length, 0 when unknown */
  uint32_t dwPositionMs;    /* 16 after the last read */
  uint32_t dwBufferSize;    /* 20 bytes the caller provides to vbDecRead */
  uint32_t dwNomBitrate;    /* 24 bit/s */
  uint32_t dwSampleRate;    /* 28 Hz */
  uint32_t dwChannels;      /* 32 */
  uint32_t reserved3;       /* 36 */
  uint64_t hStream;         /* 40 owned by the decoder */
  uint8_t btReserved[208];  /* 48 */
} VorbisDecoderRecord;

typedef struct VorbisCommentEntry {
  uint32_t reserved1;       /*  0 (the stride field, for the first entry) */
  uint32_t reserved2;       /*  4 */
  const char* artist;       /*  8 */
  const char* album;        /* 16 */
  const char* title;        /* 24 */
  const char* description;  /* 32 */
} VorbisCommentEntry;

typedef struct VorbisCommentList {
  uint32_t reserved1;       /*  0 */
  uint32_t reserved2;       /*  4 */
  uint32_t dwCount;         /*  8 */
  uint32_t dwStride;        /* 12 */
} VorbisCommentList;

typedef struct VorbisVersion {
  uint8_t btData[268];
} VorbisVersion;
#pragma pack(pop)

#define VB_COMMENT_ENTRIES_OFFSET 12

/* Entry i of a comment list (i below dwCount). */
static inline const VorbisCommentEntry* vbCommentEntry(const VorbisCommentList* list, uint32_t i) {
  return (const VorbisCommentEntry*)((const uint8_t*)list + VB_COMMENT_ENTRIES_OFFSET + (size_t)i * list->dwStride);
}

typedef uintptr_t HVB_STREAM;

/* Results: 0 success, 1 (encoder) or another nonzero value (decoder) failure. */
typedef uint32_t (*VB_ENC_OPEN)(const VorbisEncoderConfig* config, const VorbisTagRecord* tags,
                                uint32_t* itemsPerChunk, uint32_t* outputBufferSize, HVB_STREAM* stream);
typedef uint32_t (*VB_ENC_WRITE)(HVB_STREAM stream, uint32_t itemCount, const int16_t* items, uint8_t* output,
                                 uint32_t* bytesProduced);
typedef uint32_t (*VB_ENC_CLOSE)(HVB_STREAM stream, uint8_t* output, uint32_t* bytesProduced);
typedef void (*VB_VERSION)(VorbisVersion* version);
typedef uint32_t (*VB_DEC_OPEN)(VorbisDecoderRecord* record, const VorbisCommentList** comments, const char* path);
/* Fills the buffer with whole frames; VB_DEC_END_OF_STREAM when nothing is left. */
typedef uint32_t (*VB_DEC_READ)(VorbisDecoderRecord* record, uint8_t* buffer, uint32_t* bytes);
typedef uint32_t (*VB_DEC_CLOSE)(VorbisDecoderRecord* record);

uint32_t vbEncOpen(const VorbisEncoderConfig* config, const VorbisTagRecord* tags, uint32_t* itemsPerChunk,
                   uint32_t* outputBufferSize, HVB_STREAM* stream);
uint32_t vbEncWrite(HVB_STREAM stream, uint32_t itemCount, const int16_t* items, uint8_t* output,
                    uint32_t* bytesProduced);
uint32_t vbEncClose(HVB_STREAM stream, uint8_t* output, uint32_t* bytesProduced);
void vbVersion(VorbisVersion* version);
uint32_t vbDecOpen(VorbisDecoderRecord* record, const VorbisCommentList** comments, const char* path);
uint32_t vbDecRead(VorbisDecoderRecord* record, uint8_t* buffer, uint32_t* bytes);
uint32_t vbDecClose(VorbisDecoderRecord* record);

#ifdef __cplusplus
}

static_assert(sizeof(VorbisEncoderConfig) == 256, "encoder configuration is 256 bytes");
static_assert(offsetof(VorbisEncoderConfig, dwChannels) == 12 && offsetof(VorbisEncoderConfig, dwMinBitrate) == 20 &&
                  offsetof(VorbisEncoderConfig, dwMaxBitrate) == 28,
              "encoder configuration offsets");
static_assert(sizeof(void*) <= 8, "pointer slots are 8 bytes wide");
static_assert(sizeof(VorbisTagRecord) == 60, "tag record with 8-byte pointer slots");
static_assert(offsetof(VorbisTagRecord, artist) == 20 && offsetof(VorbisTagRecord, album) == 28 &&
                  offsetof(VorbisTagRecord, title) == 36 && offsetof(VorbisTagRecord, comment) == 44 &&
                  offsetof(VorbisTagRecord, reserved3) == 52,
              "tag record offsets");
static_assert(offsetof(VorbisEncoderConfig, fQuality) == 36, "quality slot");
static_assert(sizeof(VorbisTagRecordEx) == 92 && offsetof(VorbisTagRecordEx, date) == 60 &&
                  offsetof(VorbisTagRecordEx, dwTrackNumber) == 84,
              "extended tag record offsets");
static_assert(sizeof(VorbisDecoderRecord) == 256, "decoder record is 256 bytes");
static_assert(offsetof(VorbisDecoderRecord, dwTotalMs) == 12 && offsetof(VorbisDecoderRecord, dwBufferSize) == 20 &&
                  offsetof(VorbisDecoderRecord, dwNomBitrate) == 24 &&
                  offsetof(VorbisDecoderRecord, dwSampleRate) == 28 &&
                  offsetof(VorbisDecoderRecord, dwChannels) == 32 && offsetof(VorbisDecoderRecord, hStream) == 40,
              "decoder record offsets");
static_assert(sizeof(VorbisCommentEntry) == 40, "comment entry with 8-byte pointer slots");
static_assert(offsetof(VorbisCommentEntry, artist) == 8 && offsetof(VorbisCommentEntry, album) == 16 &&
                  offsetof(VorbisCommentEntry, title) == 24 && offsetof(VorbisCommentEntry, description) == 32,
              "comment entry offsets");
static_assert(offsetof(VorbisCommentList, dwCount) == 8 && offsetof(VorbisCommentList, dwStride) == 12,
              "comment list offsets");
static_assert(sizeof(VorbisVersion) == 268, "version record is 268 bytes");
#endif
