#include "ui/DesktopOpener.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "ui/DesktopServices.h"

namespace quaverly::ui {
namespace {

void ShowFailure(const QPointer<QWidget>& owner, const QString& target) {
  QMessageBox::warning(owner.data(), QStringLiteral("Quaverly"), OpenFailedText(target));
}

}  // namespace

QString OpenFailedText(const QString& pathOrUrl) {
  return QStringLiteral("无法打开“%1”。\n桌面没有能打开它的程序，或者打开时出错。").arg(pathOrUrl);
}

void OpenWithDesktop(const QString& pathOrUrl, QWidget* owner) {
  const QPointer<QWidget> guardedOwner(owner);
  // A local path goes as an absolute path: it always starts with "/", so the
  // opener can never take a file name for one of its options.
  const bool local = !pathOrUrl.contains(QStringLiteral("://"));
  const QString target = local ? QFileInfo(pathOrUrl).absoluteFilePath() : pathOrUrl;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // No opener on this system: whatever Qt's own way reaches.
    if (!OpenInDesktop(target)) ShowFailure(guardedOwner, target);
    return;
  }
  auto* process = new QProcess(QCoreApplication::instance());  // deletes itself below
  process->setProgram(opener);
  process->setArguments({target});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [process, guardedOwner, target](int exitCode, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if (status != QProcess::NormalExit || exitCode != 0) ShowFailure(guardedOwner, target);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, guardedOwner, target](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;  // a crash also ends in finished()
    process->deleteLater();
    ShowFailure(guardedOwner, target);
  });
  process->start();
}

}  // namespace quaverly::ui
