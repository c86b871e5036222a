#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/ConversionDialog.h"

namespace quaverly {

// The log of a job whose files may convert at once: each file's lines stay
// together and the files follow each other in job order, as if they had
// been converted one after another. The first unfinished file writes
// straight through; later ones wait until every file before them is done.
class JobLog {
 public:
  // `keepInPlaceLines`: pass on the lines that rewrite themselves on a
  // terminal. With several files running they would overwrite each other,
  // so a parallel job drops them (the progress bars show the same).
  JobLog(IConversionDialog& dialog, bool keepInPlaceLines) : dialog_(dialog), keepInPlace_(keepInPlaceLines) {}

  void Append(int fileIndex, const std::string& text);
  void Write(int fileIndex, LogStream stream, std::string_view text);
  // File `fileIndex` will add nothing more.
  void Finish(int fileIndex);

 private:
  struct Entry {
    bool isLog;  // AppendLog, else Write on `stream`
    LogStream stream;
    std::string text;
  };
  void Add(int fileIndex, Entry entry);
  void Deliver(const Entry& entry);

  std::mutex mutex_;
  IConversionDialog& dialog_;
  const bool keepInPlace_;
  int head_ = 0;                              // the first file not yet finished
  std::map<int, std::vector<Entry>> waiting_;  // lines of files after the head
  std::set<int> finished_;                    // finished files after the head
};

}  // namespace quaverly
