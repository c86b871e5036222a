#pragma once
#include <string>
#include <string_view>

#include "common/LogSink.h"

namespace quaverly {

// What the user answered in the existing-file prompt.
struct ExistingFileAnswer {
  bool proceed = true;     // false: Cancel, the job ends
  bool autoRename = true;  // false: overwrite
  bool remember = false;   // "为该任务保存设置" was ticked
  bool timedOut = false;   // nobody answered; acts as auto-rename, never remembered
};

// The progress dialog as the conversion worker sees it. The Qt dialog
// marshals each call to the GUI thread, the CLI prints, tests record.
// It is also the log the core's texts of the job go to.
class IConversionDialog : public ILogSink {
 public:
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetFromToText(const std::string& text) = 0;
  virtual void AppendLog(const std::string& text) = 0;
  // The per-file percent label (only called with 0..100) and bar (any value; the bar clamps).
  virtual void SetPercentText(const std::string& text) = 0;
  virtual void SetProgressPos(int percent) = 0;
  // Busy animation in place of the bar, around a conversion through the media engine.
  virtual void SetBusy(bool on) = 0;
  virtual ExistingFileAnswer AskExistingFile(const std::string& message) = 0;
  // The job is over (the completion message).
  virtual void ConversionDone() = 0;

  // A text of the core: by default it joins the job's log. A line that
  // rewrites itself in place on a terminal (the engine's status line starts
  // with backspaces, a decoding percent ends in a carriage return) is left
  // out; the progress bar shows the same.
  void Write(LogStream, std::string_view text) override {
    if (text.empty() || text.front() == '\b' || text.back() == '\r') return;
    AppendLog(std::string(text));
  }
};

}  // namespace quaverly
