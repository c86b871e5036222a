/*
 * Reaches the desktop for a completion sound, powering off, and opening a path or address.
 * SystemCompletionActions bundles the first two as callbacks. Sound is best effort: without a
 * server, file or player it stays silent. A refused power-off is shown to the user, and a failed
 * opening is returned to the caller.
 */
#include "ui/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>

namespace quaverly::ui {
namespace fs = std::filesystem;
namespace {

QString EnvText(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// The freedesktop theme's "complete" sound, looked up in the XDG data folders.
QString ThemeCompleteSound() {
  // Folders come in priority order, so a sound in the user's own data folder wins over a system
  // one, whatever its format.
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    for (const char* name : {"complete.oga", "complete.ogg", "complete.wav"}) {
      const QString file = dir + "/sounds/freedesktop/stereo/" + QString::fromLatin1(name);
      if (QFileInfo::exists(file)) return file;
    }
  }
  return {};
}

}  // namespace

CompletionActions SystemCompletionActions(const fs::path& programDir) {
  // The folder is captured by value, so the callback stays valid after the caller's path is gone.
  return {[programDir] { PlayCompleteSound(programDir); }, [](QWidget* owner) { PowerOffThroughLogind(owner); }};
}

bool SoundServerRunning() {
  // A set PULSE_SERVER counts as running without being contacted; otherwise a socket in the
  // runtime folder decides.
  if (!EnvText("PULSE_SERVER").isEmpty()) return true;
  const QString runtime = EnvText("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return false;
  return QFileInfo::exists(runtime + "/pulse/native") || QFileInfo::exists(runtime + "/pipewire-0");
}

void PlayCompleteSound(const fs::path& programDir) {
  if (!SoundServerRunning()) return;
  // canberra knows the user's sound theme; the players need a file.
  if (!QStandardPaths::findExecutable("canberra-gtk-play").isEmpty() && !ThemeCompleteSound().isEmpty()) {
    QProcess::startDetached("canberra-gtk-play", {"--id=complete", "--description=Quaverly"});
    return;
  }
  QString file = ThemeCompleteSound();
  if (file.isEmpty()) file = QString::fromStdString((programDir / "sounds" / "complete.wav").string());
  if (!QFileInfo::exists(file)) return;
  // The first player installed is used, detached so that playback doesn't hold up the window.
  for (const char* player : {"pw-play", "paplay"}) {
    if (QStandardPaths::findExecutable(player).isEmpty()) continue;
    QProcess::startDetached(QString::fromLatin1(player), {file});
    return;
  }
}

void PowerOffThroughLogind(QWidget* owner) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                     "org.freedesktop.login1.Manager", "PowerOff");
  call << false;  // not interactive: no authentication prompt
  // Blocks the calling thread until logind answers or the call times out; both failures arrive as
  // an error message.
  const QDBusMessage reply = QDBusConnection::systemBus().call(call);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    QMessageBox::warning(owner, QStringLiteral("Quaverly"),
                         QStringLiteral("无法关机: %1").arg(reply.errorMessage()));
  }
}

bool OpenInDesktop(const QString& urlOrPath) {
  const QUrl url = QUrl::fromUserInput(urlOrPath);
  if (QDesktopServices::openUrl(url)) return true;
  const QString browser = EnvText("BROWSER");
  // BROWSER is a fallback for web addresses only; a local file that Qt can't open is reported as
  // failed.
  if (browser.isEmpty() || url.isLocalFile()) return false;
  return QProcess::startDetached(browser, {url.toString()});
}

}  // namespace quaverly::ui
