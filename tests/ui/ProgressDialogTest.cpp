/*
 * Runs real WAV to WAV jobs through the progress dialog and checks what the user sees, what lands
 * on disk and which completion actions fire. The fixture owns a temporary root, an app whose
 * settings outlive each dialog, and counters that the completion callbacks raise. A test builds a
 * job, arms a handler for any prompt it expects, shows the dialog and then pumps events until the
 * job ends. The order matters, because the prompt opens while the test is waiting and the handler
 * must already be there. The last tests open the overwrite prompt by itself, with short timings,
 * to check its answers one by one.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "GuiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/OverwriteDialog.h"
#include "ui/ProgressDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;
using test::WaitFor;

// WAV to WAV jobs need no codec module.
class ProgressDialogTest : public ::testing::Test {
 protected:
  // root_ is declared before app_, so the folder already exists when the app is made from it.
  ProgressDialogTest() : app_(test::MakeApp(root_)) {
    app_->settings().outputFormat = kFormatWav;
    fs::create_directories(root_.path() / "out");
  }
  // Writes a source file for each name under "in" and points the output at "out". An empty list
  // gives a job with no sources, which is enough to look at a dialog that is never shown.
  JobInput Job(std::initializer_list<const char*> names) {
    JobInput input;
    for (const char* name : names) {
      const fs::path source = root_.path() / "in" / name;
      test::WriteToneWav(source);
      input.sources.push_back(source.string());
    }
    input.extension = "wav";
    input.outputFolder = (root_.path() / "out").string();
    return input;
  }
  // The callbacks hold a pointer to the fixture, so dialogs must not outlive it; here they are
  // locals of the test body.
  CompletionActions Recorded() {
    return {[this] { ++sounds_; }, [this](QWidget*) { ++shutdowns_; }};
  }
  // The button with id 1037 changes its text to the word for exit once the job is over. This also
  // holds after a cancel, so it says nothing about success.
  static bool Finished(const CProgressDialog& dialog) {
    return FindControl<QPushButton>(&dialog, 1037)->text() == QStringLiteral("退出");
  }

  test::TempDir root_;
  std::unique_ptr<CConverterApp> app_;
  int sounds_ = 0;
  int shutdowns_ = 0;
};

TEST_F(ProgressDialogTest, JobReachesItsSummaryAndClosesWhenDone) {
  // Set before the dialog is built, because the constructor reads it into the check box tested
  // below.
  app_->profile().SetInt("AutoClose", 1);
  CProgressDialog dialog(Job({"a.wav", "b.wav"}), *app_, Recorded());
  ASSERT_TRUE(FindControl<QCheckBox>(&dialog, 1007)->isChecked());
  // Only this test ticks the shutdown box, which is why it expects one shutdown while the
  // collapsed-log test expects none.
  FindControl<QCheckBox>(&dialog, 1008)->setChecked(true);

  dialog.show();
  // With auto close on, the dialog hides by itself, so the wait is for visibility and not for the
  // button text.
  ASSERT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(FindControl<QLabel>(&dialog, 1080)->text().contains(QStringLiteral("已完成:2，失败:0。")));
  EXPECT_EQ(dialog.AccumulatedLog().count(QStringLiteral("转换完成!")), 2);
  EXPECT_EQ(test::ReadWav((root_.path() / "out" / "b.wav").string()).items,
            test::ReadWav((root_.path() / "in" / "b.wav").string()).items);
  EXPECT_EQ(sounds_, 1);
  EXPECT_EQ(shutdowns_, 1);
}

TEST_F(ProgressDialogTest, LinesArrivingWhileCollapsedShowOnExpandAndTheStateIsKept) {
  {
    // The inner scope destroys this dialog before the next one is built; the expanded state
    // travels between them through app_.
    CProgressDialog dialog(Job({"a.wav", "b.wav", "c.wav"}), *app_, Recorded());
    ASSERT_FALSE(dialog.LogExpanded());
    EXPECT_EQ(dialog.height(), dialog.CollapsedHeight());
    dialog.show();
    ASSERT_TRUE(WaitFor([&] { return Finished(dialog); }));
    EXPECT_TRUE(dialog.isVisible());

    // The log is opened only after the job has ended, so every line in it arrived while the box
    // was hidden.
    FindControl<QPushButton>(&dialog, 1036)->click();
    ASSERT_TRUE(dialog.LogExpanded());
    EXPECT_EQ(dialog.height(), dialog.FullHeight());
    const QString shown = FindControl<QPlainTextEdit>(&dialog, 1043)->toPlainText();
    EXPECT_EQ(shown, dialog.AccumulatedLog());
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
      EXPECT_TRUE(shown.contains(QString::fromStdString("从: " + (root_.path() / "in" / name).string()))) << name;
    // endsWith also proves that no line is added after the summary.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("已完成:3，失败:0。")));
    EXPECT_EQ(sounds_, 1);
    EXPECT_EQ(shutdowns_, 0);
  }
  // Closed expanded: the next dialog opens expanded.
  const CProgressDialog again(Job({}), *app_, Recorded());
  // The second dialog is never shown, so the saved state must already be applied by its
  // constructor.
  EXPECT_TRUE(again.LogExpanded());
  EXPECT_EQ(again.height(), again.FullHeight());
}

TEST_F(ProgressDialogTest, ExistingTargetIsAskedAboutFromTheWorker) {
  // A file with the target's name makes the worker stop and ask.
  test::WriteToneWav(root_.path() / "out" / "a.wav");
  CProgressDialog dialog(Job({"a.wav"}), *app_, Recorded());
  QString message;
  // Armed before show(), since the prompt comes up inside the WaitFor below. The handler keeps the
  // text because the prompt is gone by the time it is checked.
  test::OnNextModal<COverwriteDialog>([&](COverwriteDialog* prompt) {
    message = FindControl<QLabel>(prompt, 1064)->text();
    // This button chooses the automatic rename, so a.wav stays and the new file becomes a_001.wav.
    test::ClickWhenEnabled(FindControl<QPushButton>(prompt, 1068));
  });
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return Finished(dialog); }));
  EXPECT_TRUE(message.contains(QString::fromStdString((root_.path() / "out" / "a.wav").string())));
  EXPECT_TRUE(fs::exists(root_.path() / "out" / "a_001.wav"));
}

TEST_F(ProgressDialogTest, CancelInThePromptEndsTheJob) {
  test::WriteToneWav(root_.path() / "out" / "a.wav");
  CProgressDialog dialog(Job({"a.wav", "b.wav"}), *app_, Recorded());
  test::OnNextModal<COverwriteDialog>(
      [](COverwriteDialog* prompt) { test::ClickWhenEnabled(FindControl<QPushButton>(prompt, 2)); });
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return Finished(dialog); }));
  // The cancelled file counts neither as done nor as failed, and b.wav is never started, so both
  // totals are 0.
  EXPECT_TRUE(dialog.AccumulatedLog().contains(QStringLiteral("已完成:0，失败:0。")));
  EXPECT_FALSE(fs::exists(root_.path() / "out" / "b.wav"));
  // Nothing above the summary still asks the user to wait.
  EXPECT_EQ(FindControl<QLabel>(&dialog, 1060)->text(), QStringLiteral("转换已取消。"));
}

TEST_F(ProgressDialogTest, ExpandingNearTheBottomOfTheScreenKeepsTheWindowOnIt) {
  CProgressDialog dialog(Job({"a.wav"}), *app_, Recorded());
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return Finished(dialog); }));
  const QRect area = dialog.screen()->availableGeometry();
  // Leaves a gap of about 5 pixels under the collapsed window. Expanding adds far more height than
  // that, so the dialog has to move up to stay inside the area.
  dialog.move(dialog.x(), area.bottom() - dialog.frameGeometry().height() - 5);
  FindControl<QPushButton>(&dialog, 1036)->click();
  ASSERT_TRUE(dialog.LogExpanded());
  EXPECT_EQ(dialog.height(), dialog.FullHeight());
  EXPECT_TRUE(area.contains(dialog.frameGeometry())) << dialog.frameGeometry().y();
}

TEST_F(ProgressDialogTest, StopWhileTheWorkerWaitsClosesAtOnce) {
  test::WriteToneWav(root_.path() / "out" / "a.wav");  // the worker will wait for an answer
  {
    CProgressDialog dialog(Job({"a.wav"}), *app_, Recorded());
    dialog.show();
    // Called straight after show(), without waiting for the worker; the checks that follow show
    // that the dialog closes without an answer.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Gives a prompt request already on its way from the worker time to arrive, so that its
    // absence means something.
    QTest::qWait(100);
    // No prompt comes up for a stopped job.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }  // joins the worker
  EXPECT_EQ(sounds_, 0);
  // Checked after the scope has ended, when the worker can no longer write anything.
  EXPECT_FALSE(fs::exists(root_.path() / "out" / "a_001.wav"));
}

// One way to answer the prompt and the result expected from it. When proceed is false, autoRename
// is not compared, so its value in that row has no effect.
struct PromptCase {
  const char* name;
  std::function<void(COverwriteDialog*)> act;  // null: leave it alone
  bool proceed, autoRename, remember, timedOut;
};

// Keys and clicks count once the guard time is over.
void WhenAnswering(COverwriteDialog* p) { test::WaitFor([p] { return FindControl<QPushButton>(p, 2)->isEnabled(); }); }

TEST(OverwriteDialog, AnswersByButtonKeyOrCountdown) {
  auto tickSave = [](COverwriteDialog* p) { FindControl<QCheckBox>(p, 1007)->setChecked(true); };
  const PromptCase cases[] = {
      {"left alone", nullptr, true, true, false, true},
      {"Enter", [&](COverwriteDialog* p) { tickSave(p); WhenAnswering(p); QTest::keyClick(p, Qt::Key_Return); }, true, true, true, false},
      {"overwrite", [](COverwriteDialog* p) { test::ClickWhenEnabled(FindControl<QPushButton>(p, 1067)); }, true, false, false, false},
      {"Escape", [](COverwriteDialog* p) { WhenAnswering(p); QTest::keyClick(p, Qt::Key_Escape); }, false, true, false, false},
  };
  for (const PromptCase& c : cases) {
    // An empty function marks the case without an answer. Its countdown steps last 5 ms, so
    // fifteen take about 75 ms; the others get 60000 ms, so the countdown cannot answer before the
    // key or click.
    const bool alone = !c.act;
    COverwriteDialog prompt(QStringLiteral("文件 \"x.wav\" 已存在!"), alone ? std::chrono::milliseconds(5)
                                                                            : std::chrono::milliseconds(60000));
    // Left alone, a ticked save box is still not remembered.
    test::OnNextModal<COverwriteDialog>(alone ? std::function<void(COverwriteDialog*)>(tickSave) : c.act);
    const ExistingFileAnswer a = prompt.Ask();
    EXPECT_EQ(a.proceed, c.proceed) << c.name;
    if (c.proceed) {
      EXPECT_EQ(a.autoRename, c.autoRename) << c.name;
    }
    EXPECT_EQ(a.remember, c.remember) << c.name;
    EXPECT_EQ(a.timedOut, c.timedOut) << c.name;
    if (alone) {
      // The box was ticked when the prompt opened, so the timeout itself must have cleared it.
      EXPECT_FALSE(FindControl<QCheckBox>(&prompt, 1007)->isChecked());
    }
  }
}

// The countdown says what will happen; an answer that comes right after
// the prompt opened (meant for the one before) is ignored.
TEST(OverwriteDialog, CountdownSaysWhatHappensAndEarlyAnswersAreIgnored) {
  // The countdown moves every 100 ms and answers are blocked for 400 ms. Fifteen steps take 1500
  // ms, which leaves time for a real click after the guard ends and before the timeout.
  COverwriteDialog prompt(QStringLiteral("文件 \"x.wav\" 已存在!"), std::chrono::milliseconds(100),
                          std::chrono::milliseconds(400));
  auto* seconds = FindControl<QLabel>(&prompt, 1093);
  EXPECT_EQ(seconds->text(), QStringLiteral("15 秒后自动重命名"));
  QStringList shown;
  bool earlyIgnored = false;
  test::OnNextModal<COverwriteDialog>([&](COverwriteDialog* p) {
    // Each of these three would close the prompt if it counted, so a prompt still visible
    // afterwards proves that all were ignored.
    QTest::mouseClick(FindControl<QPushButton>(p, 1067), Qt::LeftButton);
    QTest::keyClick(p, Qt::Key_Escape);
    QTest::keyClick(p, Qt::Key_Return);
    earlyIgnored = p->isVisible();
    // Returns at the first change of the text, which is one step down from 15, hence the 14
    // expected below.
    test::WaitFor([&] { return seconds->text() != QStringLiteral("15 秒后自动重命名"); });
    shown << seconds->text();
    test::ClickWhenEnabled(FindControl<QPushButton>(p, 1067));
  });
  const ExistingFileAnswer a = prompt.Ask();
  EXPECT_TRUE(earlyIgnored);
  EXPECT_EQ(shown, QStringList{QStringLiteral("14 秒后自动重命名")});
  EXPECT_TRUE(a.proceed);
  EXPECT_FALSE(a.autoRename) << "the later click on overwrite counts";
  EXPECT_FALSE(a.timedOut);
}

}  // namespace
}  // namespace quaverly::ui
