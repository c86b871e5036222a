#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/ConversionDialog.h"

namespace quaverly::test {

// Records every call of the worker; answers the existing-file prompt from a
// queue of scripted answers (auto-rename when the queue is empty).
class RecordingDialog : public IConversionDialog {
 public:
  void SetStatusText(const std::string& text) override { Record(status, text); }
  void SetFromToText(int fileIndex, const std::string& text) override {
    Record(fromTo, text);
    std::lock_guard lock(mutex);
    started.push_back(fileIndex);
  }
  void AppendLog(const std::string& text) override {
    std::lock_guard lock(mutex);
    log += text;
  }
  void SetPercentText(int, const std::string& text) override { Record(percentTexts, text); }
  void SetProgressPos(int fileIndex, int percent) override {
    std::function<void(int, int)> hook;
    {
      std::lock_guard lock(mutex);
      positions.push_back(percent);
      hook = onFileProgress;
      if (onProgress) onProgress(percent);
    }
    if (hook) hook(fileIndex, percent);  // outside the lock: it may wait for other files
  }
  void SetBusy(int, bool on) override {
    std::lock_guard lock(mutex);
    busy.push_back(on);
  }
  void FileFinished(int fileIndex) override {
    std::lock_guard lock(mutex);
    finished.push_back(fileIndex);
  }
  void SetJobProgress(const JobProgressInfo& progress) override {
    std::lock_guard lock(mutex);
    jobProgress.push_back(progress);
  }
  ExistingFileAnswer AskExistingFile(const std::string& message) override;
  void ConversionDone() override {
    std::lock_guard lock(mutex);
    ++doneCount;
  }
  // The core's texts, by stream (not into `log`, so that log checks stay exact).
  void Write(LogStream stream, std::string_view text) override {
    std::lock_guard lock(mutex);
    (stream == LogStream::kStandardError ? err : out) += text;
  }

  std::mutex mutex;
  std::vector<std::string> status, fromTo, percentTexts, prompts;
  std::string log;
  std::string out, err;  // standard-output and standard-error texts of the core
  std::vector<int> positions;
  std::vector<int> started, finished;  // file indices, in the order of the calls
  std::vector<JobProgressInfo> jobProgress;
  std::vector<bool> busy;
  std::deque<ExistingFileAnswer> answers;
  std::function<void(int)> onProgress;                // called under the lock
  std::function<void(int, int)> onFileProgress;      // (file index, percent), called outside it
  int doneCount = 0;

 private:
  void Record(std::vector<std::string>& into, const std::string& text) {
    std::lock_guard lock(mutex);
    into.push_back(text);
  }
};

}  // namespace quaverly::test
