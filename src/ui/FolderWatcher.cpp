/*
 * Turns inotify events into batched reports. The notifier calls ReadEvents when the descriptor has
 * data; it maps an event's watch descriptor back to a folder and hands that to OnChanged, which
 * gathers folders in pending_ and restarts the quiet timer. Report empties the set into one sorted
 * foldersChanged signal, on the timer or once changes have gone on too long. The lookup depends on
 * folders_ matching the kernel's watches, so Add, Remove and ReadEvents keep the two in step.
 */
#include "ui/FolderWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace quaverly::ui {
namespace {

constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// A file written (each block of a copy, then its close) or given a new time.
constexpr uint32_t kContentEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

}  // namespace

CFolderWatcher::CFolderWatcher(std::chrono::milliseconds quiet, std::chrono::milliseconds longest, QObject* parent,
                               Contents contents)
    : QObject(parent), contents_(contents), longest_(longest) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(quiet);
  connect(&quiet_, &QTimer::timeout, this, &CFolderWatcher::Report);
  // Non-blocking, because ReadEvents reads until nothing is left; a blocking read would stall the
  // event loop there.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Without inotify (its limit reached) the list is simply not live.
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &CFolderWatcher::ReadEvents);
}

CFolderWatcher::~CFolderWatcher() {
  // The notifier has to go before the descriptor it listens on is closed.
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

QStringList CFolderWatcher::Watched() const {
  QStringList folders = folders_.values();
  folders.sort();
  return folders;
}

void CFolderWatcher::Watch(const QStringList& folders) {
  for (const QString& f : Watched()) Remove(f);
  for (const QString& f : folders) Add(f);
}

void CFolderWatcher::Add(const QString& folder) {
  // A folder that is gone or unreadable is simply not watched.
  if (fd_ < 0 || folder.isEmpty() || folders_.key(folder, -1) != -1 || !QFileInfo(folder).isDir()) return;
  const uint32_t mask = kEntryEvents | IN_ONLYDIR | (contents_ == Contents::kWatch ? kContentEvents : 0);
  const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), mask);
  if (wd >= 0) folders_.insert(wd, folder);
}

void CFolderWatcher::Remove(const QString& folder) {
  const int wd = folders_.key(folder, -1);
  if (wd == -1) return;
  ::inotify_rm_watch(fd_, wd);
  // The kernel still queues an IN_IGNORED for this descriptor; ReadEvents then finds no entry for
  // it and nothing happens.
  folders_.remove(wd);
}

void CFolderWatcher::ReadEvents() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: all read
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // An overflow event carries descriptor -1, so it has to be caught before the lookup by
      // descriptor.
      if (event->mask & IN_Q_OVERFLOW) {
        for (const QString& f : folders_) OnChanged(f, true);  // events were lost: look at every folder
        continue;
      }
      const QString folder = folders_.value(event->wd);
      if (event->mask & IN_IGNORED) {
        folders_.remove(event->wd);  // the folder itself went away
        continue;
      }
      if (folder.isEmpty()) continue;
      if (event->mask & kEntryEvents)
        OnChanged(folder, true);
      else if ((event->mask & kContentEvents) && event->len > 0)
        OnChanged(folder, false);  // about an entry, not the folder's own time
    }
  }
}

void CFolderWatcher::OnChanged(const QString& folder, bool entries) {
  // With the defaults (300 ms, 2 s), entries arriving every 100 ms keep restarting the timer, but
  // the first event 2 s or more after the start reports at once. Content events alone don't start
  // this clock.
  if (entries && !firstChange_.isValid()) firstChange_.start();
  pending_.insert(folder);
  if (firstChange_.isValid() && firstChange_.elapsed() >= longest_.count())
    Report();
  else
    quiet_.start();
}

void CFolderWatcher::Report() {
  quiet_.stop();
  firstChange_.invalidate();
  if (pending_.isEmpty()) return;
  QStringList folders(pending_.begin(), pending_.end());
  // Cleared before the signal, so changes noted while slots run begin a new batch.
  pending_.clear();
  folders.sort();
  emit foldersChanged(folders);
}

}  // namespace quaverly::ui
