#include "cli/TerminalDialog.h"

#include "cli/Interrupt.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <ostream>

namespace quaverly::cli {

TerminalDialog::TerminalDialog(std::ostream& out, std::ostream& err, std::istream& in, ExistingPolicy policy,
                               bool progressBar, bool quiet)
    : out_(out), err_(err), in_(in), policy_(policy), progressBar_(progressBar && !quiet), quiet_(quiet) {}

void TerminalDialog::EndBar() {
  if (barShown_) out_ << "\n";
  barShown_ = false;
  lastPercent_ = -1;
}

void TerminalDialog::SetStatusText(const std::string& text) {
  if (quiet_) return;
  EndBar();
  // The summary reaches the log as well; print it once, from there.
  if (text.rfind("正在转换", 0) == 0) out_ << text << "\n";
}

void TerminalDialog::SetFromToText(const std::string&) {}

void TerminalDialog::AppendLog(const std::string& text) {
  if (quiet_) {
    // A file's log starts with its "从: " lines and ends with its result.
    if (text.rfind("从: ", 0) == 0) fileLog_.clear();
    fileLog_ += text;
    if (text.rfind("转换失败! (", 0) == 0) {
      err_ << fileLog_;
      err_.flush();
    }
    if (text.rfind("转换", 0) == 0) fileLog_.clear();
    return;
  }
  EndBar();
  out_ << text;
  if (!text.empty() && text.back() != '\n') out_ << "\n";
  out_.flush();
}

void TerminalDialog::SetPercentText(const std::string&) {}

void TerminalDialog::SetProgressPos(int percent) {
  if (!progressBar_) return;
  percent = std::clamp(percent, 0, 100);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  out_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << percent << "%";
  out_.flush();
  barShown_ = true;
}

void TerminalDialog::SetBusy(bool on) {
  if (on && progressBar_) {
    EndBar();
    out_ << "...\n";
  }
  if (!on) {
    escapeWatcher_ = std::jthread();  // stops and joins the watcher
    escape_.reset();                  // gives the terminal its settings back
    return;
  }
  if (!job_.stop_possible()) return;
  escape_ = std::make_unique<EscapeKey>();
  escapeWatcher_ = std::jthread([this](std::stop_token done) {
    while (!done.stop_requested()) {
      if (escape_->Pressed()) {
        job_.request_stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

ExistingFileAnswer TerminalDialog::AskExistingFile(const std::string& message) {
  switch (policy_) {
    case ExistingPolicy::kRename: return {true, true, true, false};
    case ExistingPolicy::kOverwrite: return {true, false, true, false};
    case ExistingPolicy::kStop: return {false, true, false, false};
    case ExistingPolicy::kAsk: break;
  }
  EndBar();
  for (;;) {
    out_ << message << "\n"
         << "[r] 自动重命名  [o] 覆盖  [R]/[O] 为该任务保存设置  [c] 取消: ";
    out_.flush();
    std::string line;
    if (!std::getline(in_, line)) {
      if (InterruptStop::Pressed()) return {false, true, false, false};  // Ctrl+C: the job ends
      return {true, true, false, true};                                  // no answer: auto-rename
    }
    if (line == "r" || line.empty()) return {true, true, false, false};
    if (line == "o") return {true, false, false, false};
    if (line == "R") return {true, true, true, false};
    if (line == "O") return {true, false, true, false};
    if (line == "c") return {false, true, false, false};
  }
}

void TerminalDialog::Write(LogStream stream, std::string_view text) {
  if (stream == LogStream::kStandardError) {
    err_ << text;
    err_.flush();
    return;
  }
  if (quiet_) return;
  out_ << text;
  out_.flush();
}

void TerminalDialog::ConversionDone() {
  EndBar();
  if (!quiet_) out_ << "\n";
  out_.flush();
}

}  // namespace quaverly::cli
