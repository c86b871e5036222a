#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/Result.h"
#include "encoders/Loudness.h"

namespace quaverly {

// The loudness of a job's finished targets (a conversion's or a rip's),
// turned into ReplayGain tags once the job is done: each file's own gain
// and peak, and the album's over the files that share a folder. Files may
// add themselves from several threads.
class AlbumGain {
 public:
  void Add(const std::string& target, LoudnessMeter meter);
  // Tags every target; the error names each target that could not be
  // tagged, one line each.
  Result WriteTags();

 private:
  struct Measured {
    std::string target;
    LoudnessMeter meter;
  };
  std::mutex mutex_;
  std::vector<Measured> files_;
};

}  // namespace quaverly
