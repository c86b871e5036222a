// Interface of the LibSnd module: six C entry points over a sound-file
// library, 16-bit items, and a seven-field information record. The format
// values are this interface's own (container | sample encoding); the
// module translates them to and from the library underneath.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Containers. The raw ones carry their sample encoding in the value. */
#define SND_FORMAT_WAV 0x10000u
#define SND_FORMAT_AIFF 0x20000u
#define SND_FORMAT_AU 0x30000u    /* big-endian */
#define SND_FORMAT_AULE 0x40000u  /* little-endian */
#define SND_FORMAT_RAW_BE16 0x50007u
#define SND_FORMAT_RAW_LE16 0x50008u
#define SND_FORMAT_CONTAINER_MASK 0xFFFF0000u

/* Sample encodings, or-ed onto WAV, AIFF and AU. */
#define SND_ENCODING_PCM 1u
#define SND_ENCODING_ULAW 3u
#define SND_ENCODING_ALAW 4u
#define SND_ENCODING_IMA_ADPCM 5u
#define SND_ENCODING_MS_ADPCM 6u
#define SND_ENCODING_MASK 0x0000FFFFu

/* Seek origins. */
#define SND_SEEK_SET 0
#define SND_SEEK_CUR 1
#define SND_SEEK_END 2

/* Callers zero all seven before an open; a read-open fills them, a write-open
   takes sample rate, channels, bits per sample and format. Frames above the
   32-bit range read as 0xFFFFFFFF. */
typedef struct SndInfo {
  uint32_t sampleRate;
  uint32_t frames;
  uint32_t channels;
  uint32_t bitsPerSample;
  uint32_t format;
  uint32_t sections;
  uint32_t seekable;
} SndInfo;

typedef struct SndFile SndFile; /* the module's handle object */

/* Handle, or null on failure. A raw file needs sample rate, channels and
   format in the record for reading too. */
typedef SndFile* (*SndFileOpenReadFn)(const char* path, SndInfo* info);
typedef SndFile* (*SndFileOpenWriteFn)(const char* path, SndInfo* info);
/* Items read, 0 at the end or on failure; any item count is accepted, a frame
   split between calls is completed by the next one. */
typedef int64_t (*SndFileReadFn)(SndFile* file, int16_t* buffer, int64_t items);
/* Items taken; items of an incomplete frame wait for the rest. */
typedef int64_t (*SndFileWriteFn)(SndFile* file, const int16_t* buffer, int64_t items);
/* New position in frames, or -1. */
typedef int64_t (*SndFileSeekFn)(SndFile* file, int64_t frames, int origin);
/* 0 on success. After a failure the handle stays valid and a second close
   frees it (returning 0: the failure has been reported once). */
typedef int (*SndFileCloseFn)(SndFile* file);

#ifdef __cplusplus
}
#endif
