/*
 * Rips a scripted drive through the real dialog and worker, and checks the live display, the
 * summary, the files and what a stop leaves behind. Open() builds the dialog and records the
 * outcome from its ripFinished signal. The dialog deletes itself when the rip ends, so the tests
 * hold it in a QPointer and look at it again on each pass of a wait. What must be checked later is
 * copied into the fixture when the signal arrives.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <optional>

#include "GuiTestSupport.h"
#include "rip/RipJobFakes.h"
#include "ui/ControlIds.h"
#include "ui/RipDialog.h"

namespace quaverly::test {
namespace {

namespace fs = std::filesystem;
using namespace quaverly::rip;
using quaverly::ui::CRipDialog;
using quaverly::ui::FindControl;

class RipDialogTest : public ::testing::Test {
 protected:
  // Each track gets 60 sectors with no gap between them: track 1 covers 0 to 59, track 2 covers 60
  // to 119. Only the final track is marked as last. The ".ext" ending is replaced during the rip,
  // which leaves 01.wav.
  std::vector<RipTask> Tasks(int count) const {
    std::vector<RipTask> tasks;
    for (int n = 1; n <= count; ++n) {
      RipTask t;
      t.trackNumber = n;
      t.trackCount = count;
      t.lastAudioTrack = n == count;
      t.startSector = (n - 1) * 60;
      t.endSector = n * 60 - 1;
      t.discId = 0xABCD0001;
      t.title = "T" + std::to_string(n);
      t.outputFolder = out;
      t.targetPath = out / ("0" + std::to_string(n) + ".ext");
      tasks.push_back(t);
    }
    return tasks;
  }
  RipJobSettings Settings() const {
    RipJobSettings s;
    s.config.EncoderType = kEncoderWav;
    s.config.TempDir = dir.path().string();
    s.programFolder = ProgramDir();
    return s;
  }
  // A dialog over a drive that takes `delay` per chunk; `drive` watches it.
  QPointer<CRipDialog> Open(int tracks, std::chrono::milliseconds delay, EncoderFactory encoders = {}) {
    auto extractor = std::make_unique<rip::test::ScriptedExtractor>();
    extractor->chunkDelay = delay;
    // The pointer is taken before the extractor is moved into the dialog, and it is valid only
    // while the dialog lives.
    drive = extractor.get();
    ui::CompletionActions actions;
    actions.playSound = [this] { ++sounds; };
    // Without a factory from the test, the encoder is looked up by its type; a test can pass one
    // that returns null to make loading fail.
    if (!encoders)
      encoders = [](int type, const EncoderEnvironment& env) {
        return std::make_unique<CEncoder>(*FindEncoderType(type), env);
      };
    auto* dialog = new CRipDialog(Tasks(tracks), Settings(), std::move(extractor), actions, nullptr, encoders);
    // Connected before show(), so the end cannot be missed. The summary is fetched here because
    // the dialog may be gone once a test looks for it.
    QObject::connect(dialog, &CRipDialog::ripFinished, [this, dialog](bool ok) {
      success = ok;
      summary = dialog->SummaryDialog();
    });
    dialog->show();
    return dialog;
  }
  // A folder that does not exist counts as empty, so a rip that never created it passes the same
  // check.
  std::vector<fs::path> Files(const fs::path& folder) const {
    std::vector<fs::path> files;
    if (fs::exists(folder))
      for (const auto& e : fs::recursive_directory_iterator(folder)) files.push_back(e.path());
    return files;
  }

  TempDir dir;
  fs::path out = dir.path() / "out";
  rip::test::ScriptedExtractor* drive = nullptr;  // owned by the dialog
  int sounds = 0;
  // Empty until ripFinished arrives, so comparing it with true or false also fails if the signal
  // never came.
  std::optional<bool> success;
  QPointer<QDialog> summary;  // what the ended rip left on screen
};

TEST_F(RipDialogTest, ShowsTheJobAndClosesItselfWhenItEnds) {
  QPointer<CRipDialog> dialog = Open(2, std::chrono::milliseconds(150));
  // The pointer is tested first in each wait, since the dialog can delete itself between two
  // polls.
  EXPECT_TRUE(WaitFor([&] { return dialog && dialog->windowTitle() == "Ripping CD (2 / 2)..."; }));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(WaitFor([&] { return dialog && FindControl<QLabel>(dialog, 1026)->text().startsWith("正在提取音轨 2 ("); }));
  // Not an assertion, because a short rip may have ended by now.
  if (dialog) {
    EXPECT_TRUE(FindControl<QLabel>(dialog, 1027)->text().startsWith("逝去时间 "));
    EXPECT_TRUE(FindControl<QLabel>(dialog, 1040)->text().startsWith("峰值 "));
    EXPECT_EQ(FindControl<QPushButton>(dialog, 2)->text(), "停止");
  }
  EXPECT_TRUE(WaitFor([&] { return dialog.isNull(); }));  // closed and deleted
  EXPECT_EQ(success, true);
  EXPECT_EQ(sounds, 1);
  EXPECT_TRUE(fs::exists(out / "01.wav") && fs::exists(out / "02.wav"));

  // The summary stays: each track's proof, the folder and the rip log at hand.
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->isVisible());
  const QString tracks = summary->findChild<QPlainTextEdit*>("tracks")->toPlainText();
  EXPECT_EQ(tracks, "音轨 1: 01.wav — ripped, not proven\n音轨 2: 02.wav — ripped, not proven") << tracks.toStdString();
  EXPECT_EQ(summary->findChild<QLabel*>("summary")->text(), "未证实的音轨: 1, 2");
  EXPECT_TRUE(summary->findChild<QPushButton*>("openFolder")->isEnabled());
  EXPECT_TRUE(summary->findChild<QPushButton*>("openLog")->isEnabled());
  // Closing the summary also deletes it; the fixture holds it only weakly.
  summary->close();
  EXPECT_TRUE(WaitFor([&] { return summary.isNull(); }));
}

TEST_F(RipDialogTest, StopReturnsAtOnceAndTheJobLeavesNoPartialFile) {
  QPointer<CRipDialog> dialog = Open(2, std::chrono::milliseconds(200));
  // Waits for some progress, so that the stop meets a track in the middle of extraction.
  ASSERT_TRUE(WaitFor([&] { return dialog && dialog->state().percent > 0; }));
  QElapsedTimer clicked;
  clicked.start();
  QTest::mouseClick(FindControl<QPushButton>(dialog, 2), Qt::LeftButton);
  // A chunk takes 200 ms, so a click that waited for one to finish would usually exceed this
  // limit.
  EXPECT_LT(clicked.elapsed(), 100);  // the GUI thread never waits for the worker
  EXPECT_TRUE(WaitFor([&] { return dialog.isNull(); }));
  EXPECT_EQ(success, false);
  EXPECT_EQ(sounds, 1);
  EXPECT_TRUE(summary.isNull());  // a stopped rip just ends
  EXPECT_TRUE(Files(out).empty());
  // The log is named after the disc id in hexadecimal, 0xABCD0001 here, in a folder that carries
  // the user id.
  const std::string log = ReadTextFile(dir.path() / ("quaverly-" + std::to_string(::getuid())) / "ABCD0001.txt");
  EXPECT_NE(log.find("[001][A] : 提取已被中止在 "), std::string::npos) << log;
}

TEST_F(RipDialogTest, StopWhileAMessageIsShowing) {
  // No encoder: the worker reports it and waits for the message to go.
  QPointer<CRipDialog> dialog =
      Open(3, std::chrono::milliseconds(0), [](int, const EncoderEnvironment&) { return std::unique_ptr<CEncoder>(); });
  ASSERT_TRUE(WaitFor([&] { return dialog && dialog->OpenMessage() != nullptr; }));
  // Held weakly, so the test can see that the message goes away together with the dialog.
  QPointer<QMessageBox> box = dialog->OpenMessage();
  EXPECT_TRUE(box->text().startsWith("无法载入编码器"));
  // The message must not block the dialog under it, or the rip could not be stopped from there.
  EXPECT_TRUE(FindControl<QPushButton>(dialog, 2)->isEnabled());
  QTest::mouseClick(FindControl<QPushButton>(dialog, 2), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return dialog.isNull(); }));
  EXPECT_TRUE(box.isNull());
  EXPECT_EQ(success, false);
}

}  // namespace
}  // namespace quaverly::test
