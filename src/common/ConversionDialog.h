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

// Where a whole job stands: files finished of the total, the share of the
// job's source bytes done (0..1000) and the estimated seconds left (-1
// until a few seconds have passed).
struct JobProgressInfo {
  int filesDone = 0;
  int total = 0;
  int permille = 0;
  int secondsLeft = -1;

  bool operator==(const JobProgressInfo&) const = default;
};

// The progress dialog as the conversion worker sees it. The Qt dialog
// marshals each call to the GUI thread, the CLI prints, tests record.
// It is also the log the core's texts of the job go to.
//
// Several files of a job may convert at once: the per-file calls carry the
// file's index in the job and may come from several threads at the same
// time. Status, log, prompt and completion come from one thread at a time,
// in job order.
class IConversionDialog : public ILogSink {
 public:
  virtual void SetStatusText(const std::string& text) = 0;
  // File `fileIndex` starts: its source and target.
  virtual void SetFromToText(int fileIndex, const std::string& text) = 0;
  virtual void AppendLog(const std::string& text) = 0;
  // The per-file percent label (only called with 0..100) and bar (any value; the bar clamps).
  virtual void SetPercentText(int fileIndex, const std::string& text) = 0;
  virtual void SetProgressPos(int fileIndex, int percent) = 0;
  // Busy animation in place of the bar, around a conversion through the media engine.
  virtual void SetBusy(int fileIndex, bool on) = 0;
  // File `fileIndex` has ended (converted, failed or stopped).
  virtual void FileFinished(int /*fileIndex*/) {}
  // The whole job's progress; called when any of its values changes.
  virtual void SetJobProgress(const JobProgressInfo& /*progress*/) {}
  virtual ExistingFileAnswer AskExistingFile(const std::string& message) = 0;
  // The job is over (the completion message).
  virtual void ConversionDone() = 0;

  // A text of the core: by default it joins the job's log. A line that
  // rewrites itself in place on a terminal (the engine's status line starts
  // with backspaces, a decoding percent ends in a carriage return) is left
  // out; the progress bar shows the same.
  void Write(LogStream, std::string_view text) override {
    if (IsInPlaceLine(text)) return;
    AppendLog(std::string(text));
  }

  static bool IsInPlaceLine(std::string_view text) {
    return text.empty() || text.front() == '\b' || text.back() == '\r';
  }
};

}  // namespace quaverly
