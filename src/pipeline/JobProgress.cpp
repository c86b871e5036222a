/*
 * Turns the percents of single files into one job-wide figure and a time estimate. The reporter
 * takes its lock, updates the weighted sum, has Info derive the permille and the seconds left, and
 * calls the dialog only if that result differs from the last one shown. JobProgress has no lock of
 * its own and relies on the reporter's.
 */
#include "pipeline/JobProgress.h"

#include <algorithm>

#include "engine/Converter.h"

namespace quaverly {

JobProgress::JobProgress(const std::vector<uint64_t>& fileBytes) : percents_(fileBytes.size(), 0) {
  // One byte more per file, so that empty files still count.
  for (const uint64_t bytes : fileBytes) weights_.push_back(bytes + 1);
  for (const uint64_t w : weights_) totalWeight_ += w;
}

void JobProgress::SetFilePercent(int fileIndex, int percent) {
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= percents_.size()) return;
  // Called for every block a conversion writes: the sum is kept up to date
  // rather than added up again over all the job's files.
  const auto i = static_cast<std::size_t>(fileIndex);
  const int now = std::clamp(percent, 0, 100);
  // The file's old share goes out before its new one comes in, so a percent may also fall.
  weightedPercents_ -= weights_[i] * static_cast<uint64_t>(percents_[i]);
  weightedPercents_ += weights_[i] * static_cast<uint64_t>(now);
  percents_[i] = now;
}

void JobProgress::FileDone(int fileIndex) {
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= percents_.size()) return;
  SetFilePercent(fileIndex, 100);
  ++filesDone_;
}

JobProgressInfo JobProgress::Info(std::chrono::steady_clock::duration elapsed) const {
  JobProgressInfo info;
  info.filesDone = filesDone_;
  info.total = static_cast<int>(percents_.size());
  // Exact in 64 bits up to jobs of 10^16 bytes.
  info.permille = totalWeight_ == 0 ? 0 : static_cast<int>(weightedPercents_ * 10 / totalWeight_);
  info.permille = std::clamp(info.permille, 0, 1000);
  if (elapsed >= kEstimateAfter && info.permille > 0 && info.filesDone < info.total) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // At 125 permille after 10 seconds: 10 * 875 / 125 + 0.5, cut to 70. The cap of 1e6 keeps the
    // cast within int, and the milliseconds in JobProgressText within 32 bits.
    info.secondsLeft = static_cast<int>(std::min(seconds * (1000 - info.permille) / info.permille + 0.5, 1e6));
  }
  return info;
}

JobProgressReporter::JobProgressReporter(IConversionDialog& dialog, const std::vector<uint64_t>& fileBytes)
    : dialog_(dialog), progress_(fileBytes) {
  // Preset so that the total alone does not count as a change.
  shown_.total = static_cast<int>(fileBytes.size());
}

void JobProgressReporter::SetFilePercent(int fileIndex, int percent) {
  std::lock_guard lock(mutex_);
  progress_.SetFilePercent(fileIndex, percent);
  ReportLocked();
}

void JobProgressReporter::FileDone(int fileIndex) {
  std::lock_guard lock(mutex_);
  progress_.FileDone(fileIndex);
  ReportLocked();
}

void JobProgressReporter::ReportLocked() {
  const JobProgressInfo info = progress_.Info(std::chrono::steady_clock::now() - start_);
  if (info == shown_) return;
  shown_ = info;
  // Called under the lock, so the dialog gets the reports in the order they were computed.
  dialog_.SetJobProgress(info);
}

std::string JobProgressText(const JobProgressInfo& progress) {
  std::string text =
      "已完成 " + std::to_string(progress.filesDone) + "/" + std::to_string(progress.total) + " 个文件";
  if (progress.secondsLeft >= 0)
    text += "，剩余时间约 " + engine::FormatDuration(static_cast<uint32_t>(progress.secondsLeft) * 1000u);
  return text;
}

}  // namespace quaverly
