#pragma once
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace quaverly::ui {

// Watches folders for entries created, renamed or removed, and reports the
// changed folders in one signal once the file system has been quiet for a
// moment: a copy of 500 files gives one report, not 500. Changes that keep
// coming are still reported at least every `longest`.
class CFolderWatcher : public QObject {
  Q_OBJECT
 public:
  explicit CFolderWatcher(std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                          std::chrono::milliseconds longest = std::chrono::seconds(2), QObject* parent = nullptr);

  // Replaces the watched folders.
  void Watch(const QStringList& folders);
  void Add(const QString& folder);
  void Remove(const QString& folder);
  QStringList Watched() const { return watcher_.directories(); }

 signals:
  void foldersChanged(const QStringList& folders);

 private:
  void OnChanged(const QString& folder);
  void Report();

  QFileSystemWatcher watcher_;
  QTimer quiet_;
  QElapsedTimer firstChange_;
  std::chrono::milliseconds longest_;
  QSet<QString> pending_;
};

}  // namespace quaverly::ui
