#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cd/CDInfo.h"
#include "cddb/Cddb.h"
#include "cddb/CddbSettings.h"
#include "support/TempDir.h"

namespace quaverly::cddb::test {

using quaverly::test::TempDir;

// A disc whose tracks start at `starts` and whose lead-out is at `leadOut`,
// with its identifiers computed.
cd::CDInfo MakeDisc(const std::vector<int32_t>& starts, int32_t leadOut);

// Settings for a lookup at 127.0.0.1:`port` with the store in `root`.
CddbSettings LoopbackSettings(const std::filesystem::path& root, int port, int protocol);

// Records what a lookup reports; answers match questions from a queue
// (nothing = Cancel).
class RecordingStatus : public ICddbStatus, public IMatchChooser {
 public:
  void AddStatus(const std::string& text) override {
    std::lock_guard lock(mutex);
    status += text;
  }
  void SetProgress(const std::string& text) override {
    std::lock_guard lock(mutex);
    progress.push_back(text);
  }
  std::optional<std::size_t> ChooseMatch(const std::vector<CddbMatch>& matches) override {
    std::lock_guard lock(mutex);
    offered.push_back(matches);
    if (answers.empty()) return std::nullopt;
    const auto a = answers.front();
    answers.pop_front();
    return a;
  }

  std::mutex mutex;
  std::string status;
  std::vector<std::string> progress;
  std::vector<std::vector<CddbMatch>> offered;
  std::deque<std::optional<std::size_t>> answers;
};

// Every regular file below `root`, relative to it.
std::vector<std::string> FilesBelow(const std::filesystem::path& root);

}  // namespace quaverly::cddb::test
