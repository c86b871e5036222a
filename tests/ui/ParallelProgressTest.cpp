// The progress dialog of a job that converts several files at once, and
// the output options' box that sets how many.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "GuiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/JobsBox.h"
#include "ui/MainDialog.h"
#include "ui/ProgressDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;

// Four sources run against three jobs, so there is one more file than there are progress lines.
TEST(ParallelProgress, EachRunningFileHasALineAndTheJobBarFills) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  app->settings().outputFormat = kFormatWav;
  app->settings().jobs = 3;
  JobInput input;
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
    test::WriteToneWav(root.path() / "in" / name);
    input.sources.push_back((root.path() / "in" / name).string());
  }
  input.extension = "wav";
  input.outputFolder = (root.path() / "out").string();
  fs::create_directories(input.outputFolder);

  // The job is moved into the dialog, and the two empty callbacks stand in for the completion
  // sound and the shutdown.
  CProgressDialog dialog(std::move(input), *app, {[] {}, [](QWidget*) {}});
  // The first file uses the from/to line; two more lines for the others.
  EXPECT_NE(dialog.findChild<QProgressBar*>(QStringLiteral("fileBar2")), nullptr);
  // Extra lines are numbered from 1, so three jobs give fileBar1 and fileBar2, and a fileBar3
  // would mean a fourth line.
  EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("fileBar3")), nullptr);
  dialog.show();
  // The button text changes when the job is over; the checks below read the final state, so a
  // timeout has to end the test here.
  ASSERT_TRUE(test::WaitFor([&] { return FindControl<QPushButton>(&dialog, 1037)->text() == QStringLiteral("退出"); }));
  // The job bar runs to 1000 rather than 100, and it is polled because it may fill after the
  // button has changed.
  EXPECT_TRUE(test::WaitFor([&] { return FindControl<QProgressBar>(&dialog, 1031)->value() == 1000; }));
  EXPECT_EQ(FindControl<QLabel>(&dialog, 1078)->text(), QStringLiteral("100%"));
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("jobProgressText"))->text(), QStringLiteral("已完成 4/4 个文件"));
  EXPECT_EQ(dialog.AccumulatedLog().count(QStringLiteral("转换完成!")), 4);
  // The log stays in job order.
  EXPECT_LT(dialog.AccumulatedLog().indexOf(QStringLiteral("a.wav")), dialog.AccumulatedLog().indexOf(QStringLiteral("b.wav")));
  EXPECT_LT(dialog.AccumulatedLog().indexOf(QStringLiteral("c.wav")), dialog.AccumulatedLog().indexOf(QStringLiteral("d.wav")));
}

TEST(ParallelProgress, JobsBoxStartsAtOnePerCoreAndSavesAChoice) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  const CMainDialog dialog(*app, test::QuietServices());
  auto* box = FindControl<QSpinBox>(&dialog, kJobsBoxId);
  ASSERT_NE(box, nullptr);
  // The expected value is computed from default settings, so the test holds on any number of
  // cores.
  EXPECT_EQ(box->value(), ConversionsAtOnce(EncoderSettings{}));
  box->setValue(1);
  // The dialog is neither accepted nor closed first, so the choice must reach the ini file as soon
  // as it is made.
  EXPECT_EQ(LoadEncoderSettings(app->paths().ConfigIniForWriting()).jobs, 1);
}

}  // namespace
}  // namespace quaverly::ui
