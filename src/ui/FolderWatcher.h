#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>

namespace quaverly::ui {

// Watches folders for entries created, renamed or removed and, with
// `contents`, for files written or touched (size and time), and reports
// the changed folders in one signal once the file system has been quiet
// for a moment: a copy of 500 files gives one report, not 500. Entries
// that keep coming and going are still reported at least every `longest`;
// a file still being written is reported only once it is quiet, so a
// slow copy is read when it is complete.
class CFolderWatcher : public QObject {
  Q_OBJECT
 public:
  enum class Contents { kIgnore, kWatch };

  explicit CFolderWatcher(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                          std::chrono::milliseconds longest = std::chrono::seconds(2), QObject* parent = nullptr,
                          Contents contents = Contents::kIgnore);
  ~CFolderWatcher() override;

  // Replaces the watched folders.
  void Watch(const QStringList& folders);
  void Add(const QString& folder);
  void Remove(const QString& folder);
  QStringList Watched() const;

 signals:
  void foldersChanged(const QStringList& folders);

 private:
  void ReadEvents();
  void OnChanged(const QString& folder, bool entries);
  void Report();

  int fd_ = -1;  // the inotify instance
  std::unique_ptr<QSocketNotifier> notifier_;
  QHash<int, QString> folders_;  // by watch descriptor
  Contents contents_;
  QTimer quiet_;
  QElapsedTimer firstChange_;  // of the entries pending, when any
  std::chrono::milliseconds longest_;
  QSet<QString> pending_;
};

}  // namespace quaverly::ui
