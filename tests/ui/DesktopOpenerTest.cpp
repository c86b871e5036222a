/*
 * Checks how files are handed to the desktop's opener, using a small xdg-open script placed first
 * on PATH. The script logs its arguments and exits with a chosen status, so both outcomes can be
 * produced. Opening goes on in the background, so the tests run the event loop until the log or a
 * message box appears. The script object must exist before the file is opened and stay until the
 * log is read.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTreeView>
#include <cstdlib>
#include <fstream>

#include "GuiTestSupport.h"
#include "ui/DesktopOpener.h"
#include "ui/ListCommands.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;
using test::WaitFor;

// A stand-in xdg-open first on PATH: it notes its arguments and exits with
// the given status.
class StandInOpener {
 public:
  StandInOpener(const fs::path& folder, int exitCode) : log_(folder / "opened.txt") {
    fs::create_directories(folder);
    const fs::path script = folder / "xdg-open";
    // "$*" joins the arguments into one line, so the log holds one line per start.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_.string() << "'\nexit " << exitCode
                          << "\n";
    fs::permissions(script, fs::perms::owner_all);
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The environment belongs to the whole process and is inherited by the programs it starts, so
    // the destructor has to put the old value back.
    setenv("PATH", (folder.string() + ":" + oldPath_).c_str(), 1);
  }
  ~StandInOpener() { setenv("PATH", oldPath_.c_str(), 1); }
  // Empty until the script has run, so it can be polled.
  std::string Opened() const { return fs::exists(log_) ? test::ReadTextFile(log_) : std::string(); }

 private:
  fs::path log_;
  std::string oldPath_;
};

// Records every message box and closes it.
class MessageWatch {
 public:
  MessageWatch() {
    timer_.setInterval(10);
    // Message boxes run an event loop of their own, in which this timer keeps firing; that is how
    // a box that blocks its caller still gets closed.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown << box->text();
        box->accept();
      }
    });
    timer_.start();
  }
  QStringList shown;

 private:
  QTimer timer_;
};

TEST(DesktopOpener, FailingOpenerGivesAMessageNamingTheFile) {
  test::TempDir root;
  const fs::path song = root.path() / "music" / "a song.wav";
  test::WriteToneWav(song);
  StandInOpener opener(root.path() / "bin", 3);
  auto app = test::MakeApp(root);
  CMainDialog dialog(*app, test::QuietServices());  // the desktop's own opener for play
  dialog.OnFolderSelected(QString::fromStdString(song.parent_path().string()));
  ASSERT_TRUE(WaitFor([&] { return !dialog.IsLoading() && dialog.Model().rowCount() == 1; }));
  // The play command is given no path, so the row has to be selected first.
  dialog.List()->selectionModel()->setCurrentIndex(dialog.Model().index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  MessageWatch watch;
  dialog.Commands().Run(CListCommands::kPlay);
  ASSERT_TRUE(WaitFor([&] { return !watch.shown.isEmpty(); }));
  EXPECT_EQ(watch.shown, QStringList{OpenFailedText(QString::fromStdString(song.string()))});
  EXPECT_TRUE(watch.shown[0].contains(QStringLiteral("a song.wav")));
  EXPECT_EQ(opener.Opened(), song.string() + "\n");
}

TEST(DesktopOpener, SucceedingOpenerIsQuietAndGetsAnAbsolutePath) {
  test::TempDir root;
  StandInOpener opener(root.path() / "bin", 0);
  MessageWatch watch;
  const fs::path old = fs::current_path();
  // The relative name must be resolved against this folder, which is left again right after the
  // call. As an absolute path it begins with a slash and cannot be taken for an option.
  fs::current_path(root.path());
  OpenWithDesktop(QStringLiteral("-help"), nullptr);  // a name that looks like an option
  fs::current_path(old);
  ASSERT_TRUE(WaitFor([&] { return !opener.Opened().empty(); }));
  // The script writes its log before it exits, so a message about a failure would come later than
  // the log; this leaves time for it.
  QTest::qWait(100);
  EXPECT_TRUE(watch.shown.isEmpty());
  EXPECT_EQ(opener.Opened(), (root.path() / "-help").string() + "\n");
}

}  // namespace
}  // namespace quaverly::ui
