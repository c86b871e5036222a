#include "pipeline/SndFile.h"

#include <sndfile.h>

namespace quaverly {

SndFileReader::SndFileReader(const std::string& path) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) {
    failure_ = std::string("Error opening input file: ") + sf_strerror(nullptr);
    return;
  }
  // A header that announces no channels or rate cannot be read as audio.
  if (info.channels < 1 || info.samplerate < 1) {
    failure_ = "Error opening input file: the WAV header has no channels or no sample rate";
    sf_close(file_);
    file_ = nullptr;
    return;
  }
  sampleRate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
}

SndFileReader::~SndFileReader() { Close(); }

bool SndFileReader::SeekStart() { return file_ && sf_seek(file_, 0, SEEK_SET) == 0; }

int64_t SndFileReader::ReadItems(int16_t* items, int64_t count) {
  if (!file_ || count <= 0) return 0;
  // sf_read_short wants whole frames' worth of items.
  count -= count % channels_;
  return sf_read_short(file_, items, count);
}

bool SndFileReader::Close() {
  if (!file_) return true;
  const int rc = sf_close(file_);
  file_ = nullptr;
  return rc == 0;
}

SndFileWriter::SndFileWriter(const std::string& path, int sampleRate, int channels) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) failure_ = std::string("Error creating output file: ") + sf_strerror(nullptr);
}

SndFileWriter::~SndFileWriter() { Close(); }

bool SndFileWriter::WriteItems(const int16_t* items, int64_t count) {
  if (!file_) return false;
  if (count <= 0) return true;
  const bool ok = sf_write_short(file_, items, count) == count;
  failed_ = failed_ || !ok;
  return ok;
}

bool SndFileWriter::Close() {
  if (!file_) return !failed_;
  // libsndfile rewrites the header on close but does not report a failed
  // write there; sf_write_sync surfaces I/O errors before it.
  sf_write_sync(file_);
  const bool syncFailed = sf_error(file_) != SF_ERR_NO_ERROR;
  const int rc = sf_close(file_);
  file_ = nullptr;
  failed_ = failed_ || syncFailed || rc != 0;
  return !failed_;
}

}  // namespace quaverly
