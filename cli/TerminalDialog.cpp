/*
 * Writes a job's texts and progress to a terminal and keeps the progress lines below the other
 * output. Calls from several threads update the state under mutex_; a change then erases the drawn
 * lines and draws them anew, and Print does the same around ordinary text. While the existing-file
 * prompt waits, asking_ suspends drawing and log text collects in heldBack_ until an answer
 * arrives. A separate thread polls for Escape while files are busy and asks the job to stop.
 */
#include "cli/TerminalDialog.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <ostream>

#include "cli/Interrupt.h"
#include "common/Utf8.h"
#include "pipeline/JobProgress.h"

namespace quaverly::cli {
namespace {

constexpr int kBarWidth = 20;
constexpr std::size_t kNameBytes = 48;  // keeps a line within 80 columns

std::string Bar(int percent) {
  // Integer division rounds down: 37 percent gives 37 * 20 / 100 = 7 filled cells, and the bar is
  // full only at 100.
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] ";
  const std::string number = std::to_string(std::clamp(percent, 0, 100));
  // Pads the number to three columns so that names line up. The clamp above keeps it to three
  // digits at most; a longer one would make the unsigned subtraction wrap.
  return bar + std::string(3 - number.size(), ' ') + number + "%  ";
}

// The source's file name from the dialog's "从: <source>\n到: <target>\n".
std::string SourceName(const std::string& fromTo) {
  std::string line = fromTo.substr(0, fromTo.find('\n'));
  if (line.rfind("从: ", 0) == 0) line.erase(0, std::string("从: ").size());
  if (const auto slash = line.rfind('/'); slash != std::string::npos) line.erase(0, slash + 1);
  return std::string(Utf8Prefix(line, kNameBytes));
}

}  // namespace

TerminalDialog::TerminalDialog(std::ostream& out, std::ostream& err, std::istream& in, ExistingPolicy policy,
                               bool progressBar, bool quiet)
    : out_(out), err_(err), in_(in), policy_(policy), progressBar_(progressBar && !quiet), quiet_(quiet) {}

TerminalDialog::~TerminalDialog() { StopEscapeWatch(); }

void TerminalDialog::ClearLines() {
  // The escape must not be sent with a count of 0, because terminals read that as 1 and would
  // erase a line of ordinary text.
  if (linesShown_ == 0) return;
  // To the start of the first progress line, then erase to the end of the screen.
  out_ << "\x1b[" << linesShown_ << "F\x1b[J";
  linesShown_ = 0;
}

// Draws below the cursor without erasing, so callers clear first. linesShown_ must match what was
// written, since the next ClearLines moves up by that count.
void TerminalDialog::DrawLines() {
  if (!progressBar_ || asking_) return;
  std::string lines;
  int count = 0;
  for (const auto& [index, file] : running_) {
    // The busy form is as wide as Bar: 9 + 3 + 8 = 20 cells between the brackets, and 29 columns
    // before the name in both.
    lines += (file.busy ? "[" + std::string(kBarWidth / 2 - 1, ' ') + "..." + std::string(kBarWidth / 2 - 2, ' ') +
                              "]       "
                        : Bar(file.percent)) +
             file.name + "\n";
    ++count;
  }
  // A single-file job gets no total line, and the total goes away once all files are done and none
  // is listed.
  if (jobProgress_.total > 1 && (count > 0 || jobProgress_.filesDone < jobProgress_.total)) {
    lines += Bar(jobProgress_.permille / 10) + JobProgressText(jobProgress_) + "\n";
    ++count;
  }
  out_ << lines;
  out_.flush();
  linesShown_ = count;
}

void TerminalDialog::Print(std::ostream& stream, std::string_view text) {
  ClearLines();
  // Pushes out what was written to out_ first, so the two streams appear in order when they share
  // a terminal.
  if (&stream != &out_) out_.flush();
  stream << text;
  stream.flush();
  DrawLines();
}

void TerminalDialog::SetStatusText(const std::string& text) {
  if (quiet_) return;
  // The summary reaches the log as well; print it once, from there.
  if (text.rfind("正在转换", 0) != 0) return;
  std::lock_guard lock(mutex_);
  if (asking_)
    heldBack_ += text + "\n";
  else
    Print(out_, text + "\n");
}

void TerminalDialog::SetFromToText(int fileIndex, const std::string& text) {
  std::lock_guard lock(mutex_);
  running_[fileIndex] = FileLine{SourceName(text), 0, false};
  if (!progressBar_ || asking_) return;
  ClearLines();
  DrawLines();
}

void TerminalDialog::AppendLog(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (quiet_) {
    // A file's log starts with its "从: " lines and ends with its result;
    // the job keeps each file's lines together.
    if (text.rfind("从: ", 0) == 0) fileLog_.clear();
    fileLog_ += text;
    if (text.rfind("转换失败! (", 0) == 0) {
      err_ << fileLog_;
      err_.flush();
    }
    // The failure text starts with the same word, so the failed log has to be printed before this
    // clears it.
    if (text.rfind("转换", 0) == 0) fileLog_.clear();
    return;
  }
  std::string line = text;
  if (!line.empty() && line.back() != '\n') line += "\n";
  if (asking_)
    heldBack_ += line;
  else
    Print(out_, line);
}

void TerminalDialog::SetPercentText(int, const std::string&) {}

void TerminalDialog::SetProgressPos(int fileIndex, int percent) {
  if (!progressBar_) return;
  std::lock_guard lock(mutex_);
  const auto it = running_.find(fileIndex);
  if (it == running_.end()) return;
  percent = std::clamp(percent, 0, 100);
  // An unchanged percentage costs no redraw.
  if (it->second.percent == percent) return;
  it->second.percent = percent;
  if (asking_) return;
  ClearLines();
  DrawLines();
}

void TerminalDialog::SetBusy(int fileIndex, bool on) {
  {
    std::lock_guard lock(mutex_);
    // Comparing with the stored state makes repeated calls with the same value count once in
    // busyFiles_.
    if (const auto it = running_.find(fileIndex); it != running_.end() && it->second.busy != on) {
      it->second.busy = on;
      busyFiles_ += on ? 1 : -1;
      if (progressBar_ && !asking_) {
        ClearLines();
        DrawLines();
      }
    }
  }
  // The watcher runs while any file converts through the engine; it is
  // started and joined outside the output lock.
  std::lock_guard watch(escapeMutex_);
  // The count is read again under escapeMutex_, since another thread may have changed it
  // meanwhile. The lock order is escapeMutex_ before mutex_.
  bool wanted = false;
  {
    std::lock_guard lock(mutex_);
    wanted = busyFiles_ > 0;
  }
  // A watcher that has returned after Escape is still joinable, so no second one starts until the
  // busy count has dropped to zero.
  if (wanted && !escapeWatcher_.joinable())
    StartEscapeWatch();
  else if (!wanted)
    StopEscapeWatch();
}

void TerminalDialog::StartEscapeWatch() {
  // Without a job from OfferEscape, job_ has no stop state and the terminal is left as it is.
  if (!job_.stop_possible()) return;
  escape_ = std::make_unique<EscapeKey>();
  // The thread keeps a plain pointer to the key reader, which stays valid because StopEscapeWatch
  // joins the thread before it resets escape_.
  escapeWatcher_ = std::jthread([this, escape = escape_.get()](std::stop_token done) {
    while (!done.stop_requested()) {
      if (escape->Pressed()) {
        job_.request_stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
}

void TerminalDialog::StopEscapeWatch() {
  escapeWatcher_ = std::jthread();  // stops and joins the watcher
  escape_.reset();                  // gives the terminal its settings back
}

void TerminalDialog::FileFinished(int fileIndex) {
  std::lock_guard lock(mutex_);
  if (running_.erase(fileIndex) == 0 || !progressBar_ || asking_) return;
  ClearLines();
  DrawLines();
}

void TerminalDialog::SetJobProgress(const JobProgressInfo& progress) {
  std::lock_guard lock(mutex_);
  jobProgress_ = progress;
  if (!progressBar_ || asking_) return;
  ClearLines();
  DrawLines();
}

ExistingFileAnswer TerminalDialog::AskExistingFile(const std::string& message) {
  // The fixed policies return what the prompt gives for R, O and c, without printing or reading
  // anything.
  switch (policy_) {
    case ExistingPolicy::kRename: return {true, true, true, false};
    case ExistingPolicy::kOverwrite: return {true, false, true, false};
    case ExistingPolicy::kStop: return {false, true, false, false};
    case ExistingPolicy::kAsk: break;
  }
  // The lock is released before the read below, so other threads can still report while the user
  // thinks.
  const auto ask = [this](const std::string& prompt) {
    std::lock_guard lock(mutex_);
    ClearLines();
    asking_ = true;
    out_ << prompt;
    out_.flush();
  };
  // The other files go on converting meanwhile; their texts wait.
  const auto answered = [this](ExistingFileAnswer answer) {
    std::lock_guard lock(mutex_);
    asking_ = false;
    out_ << heldBack_;
    heldBack_.clear();
    DrawLines();
    return answer;
  };
  for (;;) {
    ask(message + "\n[r] 自动重命名  [o] 覆盖  [R]/[O] 为该任务保存设置  [c] 取消: ");
    std::string line;
    if (!std::getline(in_, line)) {
      if (InterruptStop::Pressed()) return answered({false, true, false, false});  // Ctrl+C: the job ends
      return answered({true, true, false, true});                                  // no answer: auto-rename
    }
    if (line == "r" || line.empty()) return answered({true, true, false, false});
    if (line == "o") return answered({true, false, false, false});
    if (line == "R") return answered({true, true, true, false});
    if (line == "O") return answered({true, false, true, false});
    if (line == "c") return answered({false, true, false, false});
    // Unknown input: the held-back text is printed, the returned answer is dropped, and the prompt
    // comes again.
    answered({});
  }
}

void TerminalDialog::Write(LogStream stream, std::string_view text) {
  std::lock_guard lock(mutex_);
  // Error text is written even in quiet mode and is not held back for the prompt.
  if (stream == LogStream::kStandardError) {
    Print(err_, text);
    return;
  }
  if (quiet_) return;
  if (asking_)
    heldBack_ += text;
  else
    Print(out_, text);
}

void TerminalDialog::ConversionDone() {
  std::lock_guard lock(mutex_);
  ClearLines();
  running_.clear();
  if (!quiet_) out_ << "\n";
  out_.flush();
}

}  // namespace quaverly::cli
