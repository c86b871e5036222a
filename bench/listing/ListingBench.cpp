// Lists a folder in the real main window (offscreen unless a platform is
// set) and prints, per run: the time to the first rows, the time to the
// complete list, how many rows have a duration and a title, and the longest
// gap between the ticks of a 10 ms timer on the GUI thread (its longest
// stall). On a busy machine that gap also holds time the thread spent
// waiting for a processor, so the longest single event and the whole run
// are also given in the GUI thread's own processor time. At the end: the
// process's peak resident memory.
//   listing_bench FOLDER [RUNS=3]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ConverterApp.h"
#include "common/AppPaths.h"
#include "ui/MainDialog.h"

using namespace quaverly;
using namespace quaverly::ui;
namespace fs = std::filesystem;

namespace {

constexpr int kTickMs = 10;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Notes the longest handling of one event on the GUI thread, in that
// thread's processor time.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  double longestEventCpuMs = 0;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    const double start = ThreadCpuMs();
    const bool handled = QApplication::notify(receiver, event);
    longestEventCpuMs = std::max(longestEventCpuMs, ThreadCpuMs() - start);
    --depth_;
    return handled;
  }

 private:
  int depth_ = 0;
};

// A line "Name:   123 kB" of /proc/self/status, in KiB.
long StatusKiB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

struct RunFigures {
  qint64 firstRowsMs = -1;
  qint64 completeMs = -1;
  qint64 longestGapMs = 0;
  double longestEventCpuMs = 0;
  double guiCpuMs = 0;
  int rows = 0;
  int withDuration = 0;
  int withTitle = 0;
};

// Runs the event loop until `done`; false after `limitMs`.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  check.start();
  if (!done()) loop.exec();
  return done();
}

RunFigures ListOnce(TimedApplication& app, CMainDialog& dialog, const QString& folder) {
  RunFigures figures;
  QElapsedTimer clock, gap;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(kTickMs);
  QObject::connect(&tick, &QTimer::timeout, [&] { figures.longestGapMs = std::max(figures.longestGapMs, gap.restart()); });
  const auto inserted = QObject::connect(&dialog.Model(), &QAbstractItemModel::rowsInserted, [&] {
    if (figures.firstRowsMs < 0) figures.firstRowsMs = clock.elapsed();
  });
  app.longestEventCpuMs = 0;
  const double cpuStart = ThreadCpuMs();
  clock.start();
  gap.start();
  tick.start();
  dialog.OnFolderSelected(folder);
  const bool finished = RunUntil([&] { return !dialog.IsLoading(); }, 30 * 60 * 1000);
  figures.completeMs = finished ? clock.elapsed() : -1;
  // The gap still open when the list completed counts too.
  figures.longestGapMs = std::max(figures.longestGapMs, gap.elapsed());
  figures.guiCpuMs = ThreadCpuMs() - cpuStart;
  figures.longestEventCpuMs = app.longestEventCpuMs;
  tick.stop();
  QObject::disconnect(inserted);

  MediaListModel& model = dialog.Model();
  figures.rows = model.rowCount();
  for (int i = 0; i < model.rowCount(); ++i) {
    if (!model.Row(i).texts[3].isEmpty()) ++figures.withDuration;
    if (!model.Row(i).texts[5].isEmpty()) ++figures.withTitle;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: listing_bench FOLDER [RUNS]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  // A private, empty home: the window lists it first and between runs.
  char pattern[] = "/tmp/listing-bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path home = root / "home";
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  int status = 0;
  {
    TimedApplication qapp(argc, argv);
    CConverterApp app(AppPaths::UnderRoot(root / "app", ExecutableDir()), {});
    MainDialogServices services;
    services.completion.playSound = [] {};
    services.completion.shutDown = [](QWidget*) {};
    CMainDialog dialog(app, services);
    dialog.show();
    RunUntil([&] { return !dialog.IsLoading(); }, 60000);
    const long baseKiB = StatusKiB("VmRSS");

    for (int run = 1; run <= runs; ++run) {
      // Another folder in between, so each run is a fresh listing, not a refresh.
      dialog.OnFolderSelected(QString::fromStdString(home.string()));
      RunUntil([&] { return !dialog.IsLoading(); }, 60000);
      const RunFigures f = ListOnce(qapp, dialog, folder);
      std::printf("run %d: rows %d (with duration %d, with title %d), first rows %lld ms, complete %lld ms, "
                  "longest GUI stall %lld ms, longest GUI event %.1f ms of processor time, "
                  "GUI thread busy %.0f ms in all\n",
                  run, f.rows, f.withDuration, f.withTitle, static_cast<long long>(f.firstRowsMs),
                  static_cast<long long>(f.completeMs), static_cast<long long>(f.longestGapMs), f.longestEventCpuMs,
                  f.guiCpuMs);
      std::fflush(stdout);
      if (f.completeMs < 0) status = 1;
    }
    std::printf("resident memory: %ld KiB before listing, %ld KiB after, peak %ld KiB\n", baseKiB,
                StatusKiB("VmRSS"), StatusKiB("VmHWM"));
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
