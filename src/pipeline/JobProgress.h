#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/ConversionDialog.h"

namespace quaverly {

// How far a job has come, weighted by the size of each source file: a
// file counts with its share of the job's bytes times its percent.
class JobProgress {
 public:
  explicit JobProgress(const std::vector<uint64_t>& fileBytes);

  void SetFilePercent(int fileIndex, int percent);  // clamped to 0..100
  void FileDone(int fileIndex);
  // The time left is estimated from the pace so far once `kEstimateAfter`
  // has passed (earlier guesses jump about too much to be of use).
  JobProgressInfo Info(std::chrono::steady_clock::duration elapsed) const;

  static constexpr std::chrono::seconds kEstimateAfter{3};

 private:
  std::vector<uint64_t> weights_;
  std::vector<int> percents_;
  uint64_t totalWeight_ = 0;
  uint64_t weightedPercents_ = 0;  // the sum of weight x percent over the files
  int filesDone_ = 0;
};

// A JobProgress fed from the conversions' threads that tells the dialog
// whenever what it shows changes.
class JobProgressReporter {
 public:
  JobProgressReporter(IConversionDialog& dialog, const std::vector<uint64_t>& fileBytes);

  void SetFilePercent(int fileIndex, int percent);
  void FileDone(int fileIndex);

 private:
  void ReportLocked();

  IConversionDialog& dialog_;
  std::mutex mutex_;
  JobProgress progress_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  JobProgressInfo shown_;
};

// "已完成 3/8 个文件" and, once known, "，剩余时间约 1分05秒".
std::string JobProgressText(const JobProgressInfo& progress);

}  // namespace quaverly
