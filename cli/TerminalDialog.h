#pragma once
#include <iosfwd>
#include <memory>
#include <stop_token>
#include <thread>
#include <string>

#include "cli/EscapeKey.h"
#include "common/ConversionDialog.h"

namespace quaverly::cli {

enum class ExistingPolicy { kAsk, kRename, kOverwrite, kStop };

// The progress dialog on a terminal: status and log texts as lines, a
// progress bar per file when the output is a terminal, and the
// existing-file prompt answered by policy or by the user. The core's texts
// go to the stream they name. Quiet, it prints only errors: the core's
// standard-error texts and the log of each failed file, on `err`.
class TerminalDialog : public IConversionDialog {
 public:
  TerminalDialog(std::ostream& out, std::ostream& err, std::istream& in, ExistingPolicy policy, bool progressBar,
                 bool quiet);

  void SetStatusText(const std::string& text) override;
  void SetFromToText(const std::string& text) override;
  void AppendLog(const std::string& text) override;
  void SetPercentText(const std::string& text) override;
  void SetProgressPos(int percent) override;
  void SetBusy(bool on) override;
  ExistingFileAnswer AskExistingFile(const std::string& message) override;
  void ConversionDone() override;
  void Write(LogStream stream, std::string_view text) override;
  // While the media engine converts a file, a lone Escape on the terminal
  // stops the job through `job` (the engine itself reads no keys).
  void OfferEscape(std::stop_source job) { job_ = std::move(job); }

 private:
  void EndBar();

  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  ExistingPolicy policy_;
  bool progressBar_;
  bool quiet_;
  bool barShown_ = false;
  int lastPercent_ = -1;
  std::string fileLog_;  // quiet: the current file's log, printed if it fails
  std::stop_source job_{std::nostopstate};
  std::unique_ptr<EscapeKey> escape_;  // the terminal in key mode while busy
  std::jthread escapeWatcher_;
};

}  // namespace quaverly::cli
