#include "ui/FolderWatcher.h"

#include <QFileInfo>

namespace quaverly::ui {

CFolderWatcher::CFolderWatcher(std::chrono::milliseconds quiet, std::chrono::milliseconds longest, QObject* parent)
    : QObject(parent), longest_(longest) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(quiet);
  connect(&quiet_, &QTimer::timeout, this, &CFolderWatcher::Report);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CFolderWatcher::OnChanged);
}

void CFolderWatcher::Watch(const QStringList& folders) {
  const QStringList old = watcher_.directories();
  if (!old.isEmpty()) watcher_.removePaths(old);
  for (const QString& f : folders) Add(f);
}

void CFolderWatcher::Add(const QString& folder) {
  // A folder that is gone or unreadable is simply not watched.
  if (!folder.isEmpty() && !watcher_.directories().contains(folder) && QFileInfo(folder).isDir())
    watcher_.addPath(folder);
}

void CFolderWatcher::Remove(const QString& folder) {
  if (watcher_.directories().contains(folder)) watcher_.removePath(folder);
}

void CFolderWatcher::OnChanged(const QString& folder) {
  if (pending_.isEmpty()) firstChange_.start();
  pending_.insert(folder);
  if (firstChange_.elapsed() >= longest_.count())
    Report();
  else
    quiet_.start();
}

void CFolderWatcher::Report() {
  quiet_.stop();
  if (pending_.isEmpty()) return;
  QStringList folders(pending_.begin(), pending_.end());
  pending_.clear();
  folders.sort();
  emit foldersChanged(folders);
}

}  // namespace quaverly::ui
