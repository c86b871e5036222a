#include "ui/FolderLoader.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/InputKind.h"

namespace quaverly::ui {
namespace fs = std::filesystem;
namespace {

bool IsListedKind(const fs::path& name) {
  const InputKind kind = ClassifyInput(name.string());
  return kind == kInputWav || kind == kInputWma || kind == kInputMp3 || kind == kInputOgg;
}

// False when aborted.
bool ScanFolder(const fs::path& folder, bool recursive, const std::function<bool()>& aborted,
                std::vector<std::string>& paths) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (aborted()) return false;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    const fs::file_status own = entry.symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(own)) {
      if (recursive && !ScanFolder(entry.path(), recursive, aborted, paths)) return false;
      continue;
    }
    // Only regular files (a link to one counts): a FIFO would block the reader.
    if (!fs::is_regular_file(entry.status(sec)) || sec) continue;
    if (IsListedKind(entry.path().filename())) paths.push_back(entry.path().string());
  }
  return true;
}

}  // namespace

bool ScanMediaFiles(const std::string& folder, bool recursive, const std::function<bool()>& aborted,
                    std::vector<std::string>& paths) {
  paths.clear();
  if (!ScanFolder(folder, recursive, aborted, paths)) return false;
  std::sort(paths.begin(), paths.end());
  return true;
}

CFolderLoader::CFolderLoader(MediaReader reader, QObject* parent) : QObject(parent), reader_(std::move(reader)) {}

CFolderLoader::~CFolderLoader() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool CFolderLoader::IsRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void CFolderLoader::Start(const std::string& folder, bool recursive, KnownRows known) {
  if (Redirect(folder)) return;
  // The previous thread has marked itself finished; it is only returning.
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    abort_ = false;
  }
  emit loadStarted();
  thread_ = std::jthread([this, request = Request{folder, recursive, std::move(known)}, generation = ++generation_](
                             std::stop_token stop) { Run(stop, request, generation); });
}

bool CFolderLoader::Redirect(const std::string& folder) {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  next_ = Request{folder, false, {}};
  abort_ = true;
  return true;
}

template <class F>
void CFolderLoader::Post(F&& f) {
  QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void CFolderLoader::Run(std::stop_token stop, Request request, uint64_t generation) {
  for (;;) {
    LoadOnce(stop, request);
    std::lock_guard lock(mutex_);
    // A redirect during the load: list the newly chosen folder. Looping (not
    // reloading just once) keeps the last choice when the user clicks again
    // while the reload runs.
    if (abort_ && !stop.stop_requested()) {
      abort_ = false;
      request = next_;
      continue;
    }
    running_ = false;
    break;
  }
  Post([this, generation] {
    if (generation == generation_) emit loadFinished();
  });
}

void CFolderLoader::LoadOnce(const std::stop_token& stop, const Request& request) {
  std::vector<std::string> paths;
  if (!ScanMediaFiles(request.folder, request.recursive, [&] { return Aborted(stop); }, paths)) return;

  const QString folder = QString::fromStdString(request.folder);
  Post([this, folder] { emit fillStarted(folder); });

  using Clock = std::chrono::steady_clock;
  QList<MediaRow> batch;
  auto lastPost = Clock::now();
  auto flush = [&] {
    if (batch.isEmpty()) return;
    Post([this, rows = std::move(batch)] { emit rowsRead(rows); });
    batch = {};
    lastPost = Clock::now();
  };
  for (const std::string& path : paths) {
    if (Aborted(stop)) {
      flush();  // the rows read so far stay listed
      return;
    }
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) continue;  // a file whose status cannot be read gets no row
    const int64_t modified = fs::last_write_time(path, ec).time_since_epoch().count();
    const MediaRow* old = nullptr;
    if (request.known) {
      const auto it = request.known->find(path);
      if (it != request.known->end() && !ec && it->second.size == size && it->second.modified == modified)
        old = &it->second;
    }
    if (old) {
      batch.append(*old);
    } else {
      MediaFileInfo info{};
      reader_(path, info);
      batch.append(RowFromInfo(path, size, info));
      batch.back().modified = ec ? 0 : modified;
    }
    if (batch.size() >= 200 || Clock::now() - lastPost > std::chrono::milliseconds(100)) flush();
  }
  flush();
  Post([this, folder] { emit fillCompleted(folder); });
}

}  // namespace quaverly::ui
