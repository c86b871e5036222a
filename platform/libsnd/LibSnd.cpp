// LibSnd.so: the six entry points of LibSndApi.h over libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "FormatMapping.h"
#include "LibSndApi.h"

// The module's own handle: libsndfile frees its handle even when sf_close
// fails, so the caller's handle must outlive a failed close.
struct SndFile {
  // Null once a close has failed; Read, Write and Seek then refuse the handle.
  SNDFILE* sndfile = nullptr;
  int channels = 1;
  // Items of a frame that a read or write split: libsndfile only moves
  // whole frames.
  std::vector<int16_t> readFrame;
  // Next item to hand out; equal to readFrame.size() when nothing is left over.
  std::size_t readFramePos = 0;
  std::vector<int16_t> writeFrame;
};

namespace {

using quaverly::libsnd::BitsPerSample;
using quaverly::libsnd::FromSndfileFormat;
using quaverly::libsnd::ToSndfileFormat;

// Fits a 64-bit frame count into the record: negative becomes 0, and anything above 4294967295
// stays at that value.
uint32_t Clamp32(sf_count_t value) {
  if (value < 0) return 0;
  return static_cast<uint32_t>(std::min<sf_count_t>(value, std::numeric_limits<uint32_t>::max()));
}

// Wraps an open libsndfile handle. If an allocation throws, the handle is left open, so both
// callers close it in their catch block. The read position starts at the end of readFrame, meaning
// no items are pending.
SndFile* Adopt(SNDFILE* sndfile, int channels) {
  auto file = std::make_unique<SndFile>();
  file->sndfile = sndfile;
  file->channels = std::max(channels, 1);
  file->readFrame.resize(static_cast<std::size_t>(file->channels));
  file->readFramePos = file->readFrame.size();
  file->writeFrame.reserve(static_cast<std::size_t>(file->channels));
  return file.release();
}

// The record is both input and output: format is read first to detect raw data, and the fields are
// overwritten only after the file has opened, so a failure leaves them as they were.
SndFile* OpenRead(const char* path, SndInfo* info) {
  if (path == nullptr || info == nullptr) return nullptr;
  SF_INFO sf{};
  // A raw file has no header: its layout comes from the caller's record.
  if (info->format == SND_FORMAT_RAW_BE16 || info->format == SND_FORMAT_RAW_LE16) {
    // Both raw values always map to a format, so the result is used without a check; the record's
    // own bitsPerSample is ignored.
    sf.format = *ToSndfileFormat(info->format, 16);
    sf.samplerate = static_cast<int>(info->sampleRate);
    sf.channels = static_cast<int>(info->channels);
  }
  SNDFILE* sndfile = sf_open(path, SFM_READ, &sf);
  if (sndfile == nullptr) return nullptr;
  SndFile* file = nullptr;
  try {
    file = Adopt(sndfile, sf.channels);
  } catch (const std::exception&) {
    sf_close(sndfile);
    return nullptr;
  }
  info->sampleRate = static_cast<uint32_t>(sf.samplerate);
  info->frames = Clamp32(sf.frames);
  info->channels = static_cast<uint32_t>(sf.channels);
  info->bitsPerSample = BitsPerSample(sf.format);
  info->format = FromSndfileFormat(sf.format);
  info->sections = static_cast<uint32_t>(sf.sections);
  info->seekable = sf.seekable ? 1u : 0u;
  return file;
}

// Needs format, channels and sampleRate filled in, and bitsPerSample for linear PCM. The record is
// not changed.
SndFile* OpenWrite(const char* path, SndInfo* info) {
  if (path == nullptr || info == nullptr) return nullptr;
  const auto format = ToSndfileFormat(info->format, info->bitsPerSample);
  if (!format || info->channels == 0 || info->sampleRate == 0) return nullptr;
  SF_INFO sf{};
  sf.samplerate = static_cast<int>(info->sampleRate);
  sf.channels = static_cast<int>(info->channels);
  sf.format = *format;
  // Catches pairs that map one by one but do not go together, such as MS ADPCM in an AU file.
  if (!sf_format_check(&sf)) return nullptr;
  SNDFILE* sndfile = sf_open(path, SFM_WRITE, &sf);
  if (sndfile == nullptr) return nullptr;
  try {
    return Adopt(sndfile, sf.channels);
  } catch (const std::exception&) {
    sf_close(sndfile);
    return nullptr;
  }
}

// Counts items, not frames, and may stop inside a frame. In stereo, a request for 5 items reads 2
// whole frames, then a third into readFrame, of which 1 item is handed out. The next call starts
// with the item left at position 1.
int64_t Read(SndFile* file, int16_t* buffer, int64_t items) {
  if (file == nullptr || file->sndfile == nullptr || buffer == nullptr || items <= 0) return 0;
  const int64_t channels = file->channels;
  int64_t done = 0;
  // The rest of a frame split by the previous call comes first.
  while (done < items && file->readFramePos < file->readFrame.size()) buffer[done++] = file->readFrame[file->readFramePos++];
  const int64_t frames = (items - done) / channels;
  if (frames > 0) {
    const sf_count_t got = sf_readf_short(file->sndfile, buffer + done, frames);
    if (got <= 0) return done;
    done += got * channels;
    if (got < frames) return done;
  }
  const int64_t rest = items - done;
  // rest is smaller than channels here, so one more frame covers it. At the end of the file no
  // frame arrives, readFramePos stays at the end and the call returns short.
  if (rest > 0 && sf_readf_short(file->sndfile, file->readFrame.data(), 1) == 1) {
    std::copy_n(file->readFrame.begin(), rest, buffer + done);
    file->readFramePos = static_cast<std::size_t>(rest);
    done += rest;
  }
  return done;
}

// The mirror of Read: items that do not fill a frame wait in writeFrame but already count as
// taken. In stereo, 3 items write 1 frame and keep 1 item; the next call's first item completes
// that frame before the rest is written directly.
int64_t Write(SndFile* file, const int16_t* buffer, int64_t items) {
  if (file == nullptr || file->sndfile == nullptr || buffer == nullptr || items <= 0) return 0;
  const int64_t channels = file->channels;
  int64_t taken = 0;
  if (!file->writeFrame.empty()) {
    while (taken < items && static_cast<int64_t>(file->writeFrame.size()) < channels) file->writeFrame.push_back(buffer[taken++]);
    // The call was too short to complete the waiting frame, so nothing reaches libsndfile yet.
    if (static_cast<int64_t>(file->writeFrame.size()) < channels) return taken;
    if (sf_writef_short(file->sndfile, file->writeFrame.data(), 1) != 1) return 0;
    file->writeFrame.clear();
  }
  const int64_t frames = (items - taken) / channels;
  if (frames > 0) {
    const sf_count_t put = sf_writef_short(file->sndfile, buffer + taken, frames);
    if (put < 0) return taken;
    taken += put * channels;
    if (put < frames) return taken;
  }
  while (taken < items) file->writeFrame.push_back(buffer[taken++]);
  return taken;
}

// Positions are in frames, not items, and the result counts from the start of the file; -1 reports
// an unknown origin or a failed seek.
int64_t Seek(SndFile* file, int64_t frames, int origin) {
  if (file == nullptr || file->sndfile == nullptr) return -1;
  int whence = SEEK_SET;
  switch (origin) {
    case SND_SEEK_SET: whence = SEEK_SET; break;
    case SND_SEEK_CUR: whence = SEEK_CUR; break;
    case SND_SEEK_END: whence = SEEK_END; break;
    default: return -1;
  }
  const sf_count_t position = sf_seek(file->sndfile, frames, whence);
  if (position < 0) return -1;
  // Items of a split frame belong to the old position, so both buffers are emptied, but only once
  // the seek has succeeded.
  file->readFramePos = file->readFrame.size();
  file->writeFrame.clear();
  return position;
}

// After a failed close the caller must call again: sndfile is then null, so the second call skips
// sf_close and only frees the wrapper. A null handle counts as closed.
int Close(SndFile* file) {
  if (file == nullptr) return 0;
  if (file->sndfile != nullptr) {
    SNDFILE* sndfile = file->sndfile;
    file->sndfile = nullptr;
    const int error = sf_close(sndfile);
    // libsndfile has let go of its handle either way; ours stays for the
    // second close that the caller makes after a failure.
    if (error != 0) return error;
  }
  delete file;
  return 0;
}

}  // namespace

#define LIBSND_EXPORT extern "C" __attribute__((visibility("default")))

LIBSND_EXPORT SndFile* SndFileOpenRead(const char* path, SndInfo* info) { return OpenRead(path, info); }
LIBSND_EXPORT SndFile* SndFileOpenWrite(const char* path, SndInfo* info) { return OpenWrite(path, info); }
LIBSND_EXPORT int64_t SndFileRead(SndFile* file, int16_t* buffer, int64_t items) { return Read(file, buffer, items); }
// Write appends to a vector, and no exception may leave through a C entry point, so a throw is
// reported as 0 items.
LIBSND_EXPORT int64_t SndFileWrite(SndFile* file, const int16_t* buffer, int64_t items) {
  try {
    return Write(file, buffer, items);
  } catch (const std::exception&) {
    return 0;
  }
}
LIBSND_EXPORT int64_t SndFileSeek(SndFile* file, int64_t frames, int origin) { return Seek(file, frames, origin); }
LIBSND_EXPORT int SndFileClose(SndFile* file) { return Close(file); }
