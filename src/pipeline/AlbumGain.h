#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/LogSink.h"
#include "encoders/Loudness.h"

namespace quaverly {

// The loudness of a job's finished targets, turned into ReplayGain tags
// once the job is done: each file's own gain and peak, and the album's
// over the files that share a folder. Files add themselves from their
// conversion threads.
class AlbumGain {
 public:
  void Add(const std::string& target, LoudnessMeter meter);
  // Tags every target; a target that cannot be tagged gets a line in `log`.
  void WriteTags(ILogSink& log);

 private:
  struct Measured {
    std::string target;
    LoudnessMeter meter;
  };
  std::mutex mutex_;
  std::vector<Measured> files_;
};

}  // namespace quaverly
