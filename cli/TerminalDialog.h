#pragma once
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "cli/EscapeKey.h"
#include "common/ConversionDialog.h"

namespace quaverly::cli {

enum class ExistingPolicy { kAsk, kRename, kOverwrite, kStop };

// The progress dialog on a terminal: status and log texts as lines, when
// the output is a terminal a progress line per running file and one for
// the whole job below them, and the existing-file prompt answered by
// policy or by the user. The core's texts go to the stream they name.
// Quiet, it prints only errors: the core's standard-error texts and the
// log of each failed file, on `err`. Safe to call from several threads.
class TerminalDialog : public IConversionDialog {
 public:
  TerminalDialog(std::ostream& out, std::ostream& err, std::istream& in, ExistingPolicy policy, bool progressBar,
                 bool quiet);
  ~TerminalDialog() override;

  void SetStatusText(const std::string& text) override;
  void SetFromToText(int fileIndex, const std::string& text) override;
  void AppendLog(const std::string& text) override;
  void SetPercentText(int fileIndex, const std::string& text) override;
  void SetProgressPos(int fileIndex, int percent) override;
  void SetBusy(int fileIndex, bool on) override;
  void FileFinished(int fileIndex) override;
  void SetJobProgress(const JobProgressInfo& progress) override;
  ExistingFileAnswer AskExistingFile(const std::string& message) override;
  void ConversionDone() override;
  void Write(LogStream stream, std::string_view text) override;
  // While the media engine converts a file, a lone Escape on the terminal
  // stops the job through `job` (the engine itself reads no keys).
  void OfferEscape(std::stop_source job) { job_ = std::move(job); }

 private:
  struct FileLine {
    std::string name;
    int percent = 0;
    bool busy = false;
  };
  // The progress lines are taken off the screen before any other text and
  // drawn again after it. Both with `mutex_` held.
  void ClearLines();
  void DrawLines();
  void Print(std::ostream& stream, std::string_view text);
  void StartEscapeWatch();
  void StopEscapeWatch();

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  ExistingPolicy policy_;
  bool progressBar_;
  bool quiet_;
  std::map<int, FileLine> running_;  // by file index
  JobProgressInfo jobProgress_;
  int linesShown_ = 0;
  bool asking_ = false;       // the prompt waits for input: nothing else is printed
  std::string heldBack_;      // log text that came while the prompt waited
  std::string fileLog_;       // quiet: the current file's log, printed if it fails
  int busyFiles_ = 0;
  std::mutex escapeMutex_;  // the watcher's start and stop
  std::stop_source job_{std::nostopstate};
  std::unique_ptr<EscapeKey> escape_;  // the terminal in key mode while busy
  std::jthread escapeWatcher_;
};

}  // namespace quaverly::cli
