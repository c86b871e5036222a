#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <thread>
#include <vector>

#include "ui/ListColumns.h"

namespace quaverly::ui {

// Reads one file's information; injectable so tests can hold a load. The
// folder loader calls it from several threads at once.
using MediaReader = std::function<void(const std::string& path, MediaFileInfo& info)>;
// Rows already read, by path: a load takes a row over instead of reading
// its file again when the file's size and time are unchanged.
using KnownRows = std::shared_ptr<const std::unordered_map<std::string, MediaRow>>;

// The media files of a folder (and, when recursive, of its sub-folders,
// never through symbolic links to folders), sorted by their path bytes.
// Stops early, returning false, when `aborted` turns true.
bool ScanMediaFiles(const std::string& folder, bool recursive, const std::function<bool()>& aborted,
                    std::vector<std::string>& paths);

// One reading thread per core.
int DefaultListingWorkers();

// The background folder loader: at most one load thread, owned and joined
// here, which reads the files' information on `workers` threads of its own
// and hands the rows over in path order, in chunks small enough that the
// GUI thread takes each one in a short slice. Every signal is emitted on
// the loader object's (the GUI) thread, in the order the load produced them.
class CFolderLoader : public QObject {
  Q_OBJECT
 public:
  explicit CFolderLoader(MediaReader reader, QObject* parent = nullptr)
      : CFolderLoader(std::move(reader), DefaultListingWorkers(), parent) {}
  CFolderLoader(MediaReader reader, int workers, QObject* parent = nullptr);
  ~CFolderLoader() override;
  CFolderLoader(const CFolderLoader&) = delete;
  CFolderLoader& operator=(const CFolderLoader&) = delete;

  bool IsRunning() const;
  // Starts a load; a load that is still running is redirected instead.
  void Start(const std::string& folder, bool recursive, KnownRows known = {});
  // Aborts the running load; once it has ended the loader lists `folder`
  // without sub-folders. False when no load runs.
  bool Redirect(const std::string& folder);

 signals:
  void loadStarted();
  // The scan of `folder` is complete: the list's rows are to be replaced.
  void fillStarted(const QString& folder);
  // At most kMaxChunkRows rows, the next ones in path order.
  void rowsRead(const QList<quaverly::ui::MediaRow>& rows);
  // Every row of `folder` has been handed over (not sent when aborted).
  void fillCompleted(const QString& folder);
  void loadFinished();

 public:
  static constexpr int kMaxChunkRows = 250;

 private:
  struct Request {
    std::string folder;
    bool recursive = false;
    KnownRows known;
  };
  void Run(std::stop_token stop, Request request, uint64_t generation);
  void LoadOnce(const std::stop_token& stop, const Request& request);
  // The row of one file: taken over from `known` when its size and time are
  // unchanged, else read; none when the file's status cannot be read.
  std::optional<MediaRow> ReadRow(const std::string& path, const KnownRows& known) const;
  bool Aborted(const std::stop_token& stop) const { return abort_.load() || stop.stop_requested(); }
  template <class F>
  void Post(F&& f);

  MediaReader reader_;
  int workers_;
  mutable std::mutex mutex_;
  bool running_ = false;   // guarded by mutex_
  Request next_;           // guarded by mutex_: what to list after an abort
  std::atomic<bool> abort_{false};
  uint64_t generation_ = 0;  // GUI thread only
  std::jthread thread_;
};

}  // namespace quaverly::ui
