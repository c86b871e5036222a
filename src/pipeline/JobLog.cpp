/*
 * Puts the log lines of files that convert at once into job order: Add delivers the head file's
 * lines at once and queues those of later files, and Finish moves the head on and empties the
 * queues it reaches.
 */
#include "pipeline/JobLog.h"

namespace quaverly {

void JobLog::Append(int fileIndex, const std::string& text) {
  Add(fileIndex, {true, LogStream::kStandardOutput, text});
}

void JobLog::Write(int fileIndex, LogStream stream, std::string_view text) {
  if (IConversionDialog::IsInPlaceLine(text) && !keepInPlace_) return;
  Add(fileIndex, {false, stream, std::string(text)});
}

void JobLog::Add(int fileIndex, Entry entry) {
  std::lock_guard lock(mutex_);
  if (fileIndex == head_)
    Deliver(entry);
  else
    waiting_[fileIndex].push_back(std::move(entry));
}

void JobLog::Finish(int fileIndex) {
  std::lock_guard lock(mutex_);
  finished_.insert(fileIndex);
  // If 1 and 2 are already finished, finishing 0 moves the head to 3 and delivers the queued lines
  // of 1, 2 and 3 in turn.
  while (finished_.erase(head_) != 0) {
    ++head_;
    if (auto it = waiting_.find(head_); it != waiting_.end()) {
      for (const Entry& entry : it->second) Deliver(entry);
      waiting_.erase(it);
    }
  }
}

void JobLog::Deliver(const Entry& entry) {
  if (entry.isLog)
    dialog_.AppendLog(entry.text);
  else
    dialog_.Write(entry.stream, entry.text);
}

}  // namespace quaverly
