// Renders the windows for a visual check, and measures how the window keeps
// up while a large folder lists. Not a test:
//   gui_snapshot shots FOLDER OUTDIR   main window listing FOLDER, then the
//                                      progress dialog after converting it to WAV
//   gui_snapshot timing FOLDER         listing time and the longest pause of the GUI thread
//   gui_snapshot tags FILE OUTDIR      the tag editor on FILE and the batch tag editor
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "app/ConverterApp.h"
#include "support/TempDir.h"
#include "ui/ControlIds.h"
#include "ui/MainDialog.h"
#include "ui/ProgressDialog.h"
#include "ui/TagDialogs.h"

using namespace quaverly;
using namespace quaverly::ui;

namespace {

// Polls instead of blocking: each pass handles the pending events for at most 20 ms, so timers and
// loading go on while it waits. The condition is asked once more at the end, so one that comes
// true in the last slice still counts. The default limit is ten minutes.
bool WaitUntil(const std::function<bool()>& done, int ms = 600000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// No-op completion actions keep a finished conversion from playing a sound or shutting the machine
// down. Services not set here keep their defaults.
MainDialogServices Quiet() {
  MainDialogServices s;
  s.completion.playSound = [] {};
  s.completion.shutDown = [](QWidget*) {};
  return s;
}

int Shots(CMainDialog& dialog, const QString& folder, const QString& outDir) {
  dialog.show();
  dialog.OnFolderSelected(folder);
  // The row count is part of the condition, so a folder that yields no rows waits out the whole
  // limit and the run returns 1.
  if (!WaitUntil([&] { return !dialog.IsLoading() && dialog.Model().rowCount() > 0; })) return 1;
  QApplication::processEvents();
  dialog.grab().save(outDir + "/quaverly-main.png");

  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatWav);
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* progress = qobject_cast<CProgressDialog*>(QApplication::activeModalWidget());
    // Button 1037 reading 退出 ("exit") is taken as the sign that the conversion is over. Until then
    // each tick returns and tries again 50 ms later.
    if (!progress || FindControl<QPushButton>(progress, 1037)->text() != QStringLiteral("退出")) return;
    // Stopped before processEvents below, which could otherwise fire the timer again and re-enter
    // this handler.
    poll.stop();
    if (!progress->LogExpanded()) FindControl<QPushButton>(progress, 1036)->click();
    QApplication::processEvents();
    progress->grab().save(outDir + "/quaverly-progress.png");
    progress->reject();
  });
  // Must run before Start(), because this handler is what captures and closes the progress dialog.
  // The timer lives on the stack, so it can fire only while Start() itself handles events.
  poll.start();
  dialog.Start();
  return 0;
}

int TagShots(const QString& file, const QString& outDir) {
  CTagEditorDialog editor(file.toStdString());
  editor.show();
  QApplication::processEvents();
  editor.grab().save(outDir + "/quaverly-tag-editor.png");
  CBatchTagDialog batch;
  batch.show();
  FindControl<QCheckBox>(&batch, 1091)->click();
  QApplication::processEvents();
  batch.grab().save(outDir + "/quaverly-batch-tags.png");
  return 0;
}

int Timing(CMainDialog& dialog, const QString& folder) {
  dialog.show();
  WaitUntil([&] { return !dialog.IsLoading(); });
  QElapsedTimer clock, gap;
  qint64 longest = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // restart() returns the time since the previous tick, so a blocked event loop shows as a long
    // gap. Ticks at 5, 10 and 90 ms give a longest pause of 80 ms.
    longest = std::max(longest, gap.restart());
  });
  clock.start();
  gap.start();
  tick.start();
  dialog.OnFolderSelected(folder);
  WaitUntil([&] { return !dialog.IsLoading(); });
  const qint64 listed = clock.elapsed();
  clock.restart();
  // Called directly with no event handling afterwards, so the sort has its own figure and never
  // enters the longest pause.
  dialog.Model().SortByColumn(0);
  const qint64 sorted = clock.elapsed();
  std::printf("rows %d, listed in %lld ms, longest GUI pause %lld ms, name sort %lld ms\n",
              dialog.Model().rowCount(), static_cast<long long>(listed), static_cast<long long>(longest),
              static_cast<long long>(sorted));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: gui_snapshot shots FOLDER OUTDIR | timing FOLDER | tags FILE OUTDIR\n");
    return 2;
  }
  const test::TempDir root;
  CConverterApp app(AppPaths::UnderRoot(root.path(), test::ProgramDir()), {});
  app.profile().SetInt("Progress", 1);
  CMainDialog dialog(app, Quiet());
  const std::string mode = argv[1];
  if (mode == "shots" && argc >= 4) return Shots(dialog, argv[2], argv[3]);
  if (mode == "timing") return Timing(dialog, argv[2]);
  if (mode == "tags" && argc >= 4) return TagShots(argv[2], argv[3]);
  return 2;
}
