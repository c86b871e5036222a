#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/LogSink.h"
#include "wmformat/SyncReader.h"

namespace quaverly {

// The decoding side of the WMA/MP3 routines: one sync reader and the sample
// being drained, handed out in 16-bit items. Each converter has its own,
// so files of one job decode side by side.
class WmaReaderState {
 public:
  // Closes any reader and forgets the paths and the end flag.
  void Reset();

  // Opens `sourcePath` with a new sync reader; false (reader released) unless
  // every step succeeds. Sets `outputRate`.
  bool Open();
  // The same with a given reader (for other decoders and for tests).
  bool Open(std::unique_ptr<wm::IWmSyncReader> reader);

  // Copies up to `count` items into `buffer`, taking samples from the
  // reader as needed; returns the items delivered. `sampleDuration` is that
  // of the last sample taken during the call (100-ns units), -1 when none
  // was. Once the reader reports no more samples, the end flag is set and
  // later calls return 0 without asking it; a call that meets any other
  // reader error returns what it has, so the caller's loop ends at the
  // next call that delivers nothing.
  int Fetch(int16_t* buffer, int count, int64_t& sampleDuration);

  void Close();

  bool endReached() const { return endReached_; }
  bool isOpen() const { return reader_ != nullptr; }

  // The reader's output sample rate (Hz); its output is always stereo.
  uint32_t outputRate = 0;
  // Source and target of the current file; the tag transfer works on them.
  std::string sourcePath;
  std::string targetPath;

 private:
  std::unique_ptr<wm::IWmSyncReader> reader_;
  wm::WmSample sample_;
  bool haveSample_ = false;
  std::size_t readPos_ = 0;
  uint32_t bytesLeft_ = 0;
  bool endReached_ = false;
};

// A conversion's reader set to one file's paths for the length of a
// routine, and closed again however the routine ends.
class WmaReaderSession {
 public:
  WmaReaderSession(WmaReaderState& state, const std::string& source, const std::string& target) : state_(state) {
    state_.Reset();
    state_.sourcePath = source;
    state_.targetPath = target;
  }
  ~WmaReaderSession() { state_.Close(); }
  WmaReaderSession(const WmaReaderSession&) = delete;
  WmaReaderSession& operator=(const WmaReaderSession&) = delete;
  WmaReaderState* operator->() { return &state_; }

 private:
  WmaReaderState& state_;
};

// The source's length in 100-ns units from its "Duration" attribute (for
// other kinds than WMA, MP3 and Ogg from TagLib); 0 when it has none or the
// file cannot be opened for metadata (then a line of the standard output
// goes to `log`).
int64_t ReadWmaDuration(const std::string& path, ILogSink& log);

// True when the source is protected content; such sources are refused
// without a message.
bool IsProtectedSource(const std::string& path);

// Progress of a decoding routine: sample durations added up against the
// source's duration. No percent while the duration is unknown (0).
class DurationProgress {
 public:
  explicit DurationProgress(int64_t sourceDuration) : duration_(sourceDuration) {}
  // Adds a fetch's sample duration; the percent to report, or -1 when
  // there is none to report.
  int Add(int64_t sampleDuration);

 private:
  int64_t duration_;
  int64_t total_ = 0;
};

}  // namespace quaverly
