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
  void SetFromToText(const std::string& text) override { Record(fromTo, text); }
  void AppendLog(const std::string& text) override {
    std::lock_guard lock(mutex);
    log += text;
  }
  void SetPercentText(const std::string& text) override { Record(percentTexts, text); }
  void SetProgressPos(int percent) override {
    std::lock_guard lock(mutex);
    positions.push_back(percent);
    if (onProgress) onProgress(percent);
  }
  void SetBusy(bool on) override {
    std::lock_guard lock(mutex);
    busy.push_back(on);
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
  std::vector<bool> busy;
  std::deque<ExistingFileAnswer> answers;
  std::function<void(int)> onProgress;
  int doneCount = 0;

 private:
  void Record(std::vector<std::string>& into, const std::string& text) {
    std::lock_guard lock(mutex);
    into.push_back(text);
  }
};

}  // namespace quaverly::test
