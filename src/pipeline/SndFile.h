#pragma once
#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace quaverly {

// WAV access through libsndfile, in 16-bit items (one sample of one
// channel). Whatever encoding a readable file holds is converted on reading.
class SndFileReader {
 public:
  explicit SndFileReader(const std::string& path);
  ~SndFileReader();
  SndFileReader(const SndFileReader&) = delete;
  SndFileReader& operator=(const SndFileReader&) = delete;

  bool ok() const { return file_ != nullptr; }
  // Why the file could not be opened: "Error opening input file: <reason>".
  const std::string& failure() const { return failure_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  int64_t frames() const { return frames_; }
  bool SeekStart();
  // Items read; 0 at the end or on error.
  int64_t ReadItems(int16_t* items, int64_t count);
  // False when closing failed.
  bool Close();

 private:
  SNDFILE* file_ = nullptr;
  std::string failure_;
  int sampleRate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
};

// A 16-bit PCM WAV target. The data length is fixed on Close() to the
// items actually written.
class SndFileWriter {
 public:
  SndFileWriter(const std::string& path, int sampleRate, int channels);
  ~SndFileWriter();
  SndFileWriter(const SndFileWriter&) = delete;
  SndFileWriter& operator=(const SndFileWriter&) = delete;

  bool ok() const { return file_ != nullptr; }
  // Why the file could not be created: "Error creating output file: <reason>".
  const std::string& failure() const { return failure_; }
  // False unless every item was written.
  bool WriteItems(const int16_t* items, int64_t count);
  // False when the header or data could not be completed (a full disk).
  bool Close();

 private:
  SNDFILE* file_ = nullptr;
  std::string failure_;
  bool failed_ = false;
};

}  // namespace quaverly
