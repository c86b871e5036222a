#include "ui/FolderLoader.h"

#include <QMetaObject>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <filesystem>

#include "common/InputKind.h"

namespace quaverly::ui {
namespace fs = std::filesystem;
namespace {

// How often rows that are ready go to the list, and how often a waiting
// load looks at the abort flag.
constexpr auto kPostInterval = std::chrono::milliseconds(50);
constexpr auto kAbortPoll = std::chrono::milliseconds(20);

// A reading thread runs at a lower priority than the GUI thread (the nice
// value is per thread on Linux), so that on a busy machine the window is
// not kept waiting behind its own readers. If that cannot be done, it
// simply reads at the usual priority.
void YieldToTheGuiThread() {
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (errno == 0) static_cast<void>(setpriority(PRIO_PROCESS, self, current + 10));
}

// False when aborted. The entry types come with the folder listing, so a
// plain file or folder costs no status call; only links are followed.
bool ScanFolder(const fs::path& folder, bool recursive, const std::function<bool()>& aborted,
                std::vector<std::string>& paths) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (aborted()) return false;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    const bool link = entry.is_symlink(sec);
    if (sec) continue;
    if (!link && entry.is_directory(sec)) {
      if (recursive && !ScanFolder(entry.path(), recursive, aborted, paths)) return false;
      continue;
    }
    if (!IsListedMedia(entry.path().filename().string())) continue;
    // Only regular files (a link to one counts): a FIFO would block the reader.
    if (entry.is_regular_file(sec) && !sec) paths.push_back(entry.path().string());
  }
  return true;
}

// Rows that several workers read in any order, taken out in path order as
// soon as the front of the list is complete.
class OrderedRows {
 public:
  explicit OrderedRows(std::size_t count) : rows_(count), state_(count, State::kPending) {}

  // A worker's result for `index`; none: the file gets no row.
  void Put(std::size_t index, std::optional<MediaRow> row) {
    {
      std::lock_guard lock(mutex_);
      if (row) rows_[index] = std::move(*row);
      state_[index] = row ? State::kRead : State::kNoRow;
    }
    ready_.notify_one();
  }

  // Waits up to `wait` for the next row in order, then appends every row
  // that is complete in order to `out`.
  void TakeReady(std::chrono::milliseconds wait, QList<MediaRow>& out) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [this] { return next_ == state_.size() || state_[next_] != State::kPending; });
    for (; next_ < state_.size() && state_[next_] != State::kPending; ++next_)
      if (state_[next_] == State::kRead) out.append(std::move(rows_[next_]));
  }

  bool Complete() {
    std::lock_guard lock(mutex_);
    return next_ == state_.size();
  }

 private:
  enum class State : uint8_t { kPending, kRead, kNoRow };
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<MediaRow> rows_;  // guarded by mutex_, as is the rest
  std::vector<State> state_;
  std::size_t next_ = 0;  // the first row not yet taken
};

}  // namespace

bool ScanMediaFiles(const std::string& folder, bool recursive, const std::function<bool()>& aborted,
                    std::vector<std::string>& paths) {
  paths.clear();
  if (!ScanFolder(folder, recursive, aborted, paths)) return false;
  std::sort(paths.begin(), paths.end());
  return true;
}

int DefaultListingWorkers() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

CFolderLoader::CFolderLoader(MediaReader reader, int workers, QObject* parent)
    : QObject(parent), reader_(std::move(reader)), workers_(std::max(1, workers)) {}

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

  OrderedRows rows(paths.size());
  std::atomic<std::size_t> nextToRead{0};
  auto work = [&](std::stop_token own) {
    YieldToTheGuiThread();
    for (;;) {
      if (own.stop_requested() || Aborted(stop)) return;
      const std::size_t index = nextToRead++;
      if (index >= paths.size()) return;
      rows.Put(index, ReadRow(paths[index], request.known));
    }
  };
  // Declared after what they use: leaving this function stops and joins
  // them (each finishes the file it is reading) before that goes away.
  std::vector<std::jthread> workers;
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(workers_), paths.size());
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);

  using Clock = std::chrono::steady_clock;
  QList<MediaRow> ready;
  bool posted = false;
  auto lastPost = Clock::now();
  auto post = [&] {
    for (qsizetype at = 0; at < ready.size(); at += kMaxChunkRows)
      Post([this, chunk = ready.mid(at, kMaxChunkRows)] { emit rowsRead(chunk); });
    ready.clear();
    posted = true;
    lastPost = Clock::now();
  };
  // The first rows go at once, later ones every kPostInterval.
  while (!rows.Complete()) {
    rows.TakeReady(kAbortPoll, ready);
    if (Aborted(stop)) {
      post();  // the rows read so far stay listed
      return;
    }
    if (!ready.isEmpty() && (!posted || Clock::now() - lastPost >= kPostInterval)) post();
  }
  post();
  Post([this, folder] { emit fillCompleted(folder); });
}

std::optional<MediaRow> CFolderLoader::ReadRow(const std::string& path, const KnownRows& known) const {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;  // a file whose status cannot be read gets no row
  const int64_t modified = fs::last_write_time(path, ec).time_since_epoch().count();
  if (known && !ec) {
    const auto it = known->find(path);
    if (it != known->end() && it->second.size == size && it->second.modified == modified) return it->second;
  }
  MediaFileInfo info{};
  reader_(path, info);
  MediaRow row = RowFromInfo(path, size, info);
  row.modified = ec ? 0 : modified;
  return row;
}

}  // namespace quaverly::ui
