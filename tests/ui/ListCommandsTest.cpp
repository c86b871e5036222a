/*
 * Drives the file commands of the main window's list as a user would, through keys, command ids
 * and the clipboard, and then checks the disk as well as the list. Each test makes folders of
 * short WAV files, shows one in a fresh window and waits on the count label, written as
 * (ticked/total), before going on. Questions the commands ask open as modal boxes that block the
 * caller, so an Answer object has to exist before the command runs; it presses the wanted buttons
 * from a timer and keeps the texts for later checks.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <cstdlib>

#include "GuiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/FileClipboard.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;
using test::WaitFor;

// Every test gets its own trash, on the fixture's file system, so that no
// real trash is touched.
class ListCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::MakeApp(root_);
    // The clipboard belongs to the whole process, so files copied by an earlier test would
    // otherwise still be there to paste.
    QGuiApplication::clipboard()->clear();
  }

  // Builds a shown window on the fixture's app. If the caller supplies no opener, one is put in
  // that records the path in opened_ and starts no program. The lambda holds this, so the window
  // must not outlive the fixture; as a local of the test body it goes first.
  std::unique_ptr<CMainDialog> MakeDialog(FileServices files = {}) {
    MainDialogServices s = test::QuietServices();
    s.files = std::move(files);
    if (!s.files.open) s.files.open = [this](const std::string& path) {
      opened_.push_back(path);
      return true;
    };
    auto dialog = std::make_unique<CMainDialog>(*app_, std::move(s));
    dialog->show();
    return dialog;
  }

  fs::path Folder(const char* name, std::initializer_list<const char*> files) {
    const fs::path folder = root_.path() / name;
    fs::create_directories(folder);
    for (const char* file : files) test::WriteToneWav(folder / file);
    return folder;
  }

  // Shows a folder and waits for its listing. The count is the expected label text, so "(1/3)"
  // means one ticked file out of three.
  static bool Show(CMainDialog& dialog, const fs::path& folder, const char* count) {
    dialog.OnFolderSelected(QString::fromStdString(folder.string()));
    return Listed(dialog, count);
  }
  // Both conditions are needed: a label left from an earlier listing may already show the same
  // count, while loading may end before the expected files are in.
  static bool Listed(const CMainDialog& dialog, const char* count) {
    return WaitFor([&] {
      return FindControl<QLabel>(&dialog, 1094)->text() == QString::fromUtf8(count) && !dialog.IsLoading();
    });
  }
  // Adds rows to the selection without clearing it, and the last row given becomes the current
  // one. Select(dialog, {2, 0}) leaves rows 0 and 2 selected with row 0 current.
  static void Select(CMainDialog& dialog, std::initializer_list<int> rows) {
    for (int row : rows)
      dialog.List()->selectionModel()->setCurrentIndex(dialog.Model().index(row, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  static void Key(CMainDialog& dialog, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(dialog.List(), key, mods);
  }

  test::TempDir root_;
  // Has to follow root_, because its folder lies inside it. Destruction runs the other way, so
  // XDG_DATA_HOME is restored before the temporary folder goes.
  test::PrivateDataHome dataHome_{root_.path() / "data"};
  std::unique_ptr<CConverterApp> app_;
  std::vector<std::string> opened_;
};

// Answers every modal message box with the button of `text` and records what it said.
class Answer {
 public:
  // Takes one label per expected box, in the order the boxes appear. With an empty list it turns
  // down whatever opens and still records it, which lets a test prove that nothing was asked.
  explicit Answer(QStringList buttons) : buttons_(std::move(buttons)) {
    timer_.setInterval(10);
    // The command under test is stuck in the box's own event loop at this point; the timer still
    // fires there, which is how the box gets its answer.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->property("answered").toBool()) return;
      // The mark sits on the box itself, set before the click, so a later tick cannot use up a
      // second label on it. Comparing addresses would fail if a new box reused the memory of an
      // old one.
      box->setProperty("answered", true);
      shown << box->text();
      const QString want = buttons_.isEmpty() ? QString() : buttons_.takeFirst();
      for (QAbstractButton* b : box->buttons())
        if (b->text() == want) {
          b->click();
          return;
        }
      // No button had the wanted text, or the labels ran out. Closing the box lets the blocked
      // command return, and the test then fails on its expectations instead of hanging.
      box->reject();
    });
    timer_.start();
  }
  QStringList shown;

 private:
  QStringList buttons_;
  QTimer timer_;
};

TEST_F(ListCommands, CopyThenPasteIntoAnotherFolder) {
  const fs::path from = Folder("from", {"a.wav", "b.wav", "c.wav"});
  const fs::path to = Folder("to", {});
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, from, "(3/3)"));
  // Selected in the order 2, 0, yet the clipboard is expected to hold a.wav before c.wav: paths
  // follow the rows, not the order of selection.
  Select(*dialog, {2, 0});
  Key(*dialog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ReadFileListData(QGuiApplication::clipboard()->mimeData()).paths,
            (std::vector<std::string>{(from / "a.wav").string(), (from / "c.wav").string()}));

  ASSERT_TRUE(Show(*dialog, to, "(0/0)"));
  Key(*dialog, Qt::Key_V, Qt::ControlModifier);
  // Nothing here asks for a refresh; the pasted files have to turn up in the shown folder by
  // themselves, already ticked.
  ASSERT_TRUE(Listed(*dialog, "(2/2)"));
  EXPECT_EQ(dialog->Model().Row(1).filePath, (to / "c.wav").string());
  EXPECT_EQ(test::ReadTextFile(to / "a.wav"), test::ReadTextFile(from / "a.wav"));
  EXPECT_TRUE(fs::exists(from / "c.wav"));
}

TEST_F(ListCommands, CutThenPasteMoves) {
  const fs::path from = Folder("from", {"a.wav", "b.wav"});
  // z.wav makes the count go from (1/1) to (2/2), so the wait after the paste cannot be met by the
  // listing before it.
  const fs::path to = Folder("to", {"z.wav"});
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, from, "(2/2)"));
  Select(*dialog, {1});
  Key(*dialog, Qt::Key_X, Qt::ControlModifier);
  ASSERT_TRUE(Show(*dialog, to, "(1/1)"));
  Key(*dialog, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(Listed(*dialog, "(2/2)"));
  EXPECT_TRUE(fs::exists(to / "b.wav"));
  EXPECT_FALSE(fs::exists(from / "b.wav"));
  EXPECT_TRUE(fs::exists(from / "a.wav"));
}

TEST_F(ListCommands, PasteReadsTheGnomeFormat) {
  const fs::path from = Folder("from", {"my song.wav"});
  const fs::path to = Folder("to", {});
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, to, "(0/0)"));
  auto* data = new QMimeData;
  // The first line is the verb and the URIs follow. With "cut" the source must be gone after the
  // paste, and the space in the name has to survive the trip through a URI.
  data->setData(kGnomeFilesMime, "cut\n" + FileUri((from / "my song.wav").string()));
  // The clipboard takes ownership of the data object, so the test must not delete it.
  QGuiApplication::clipboard()->setMimeData(data);
  dialog->Commands().Run(CListCommands::kPaste);
  ASSERT_TRUE(Listed(*dialog, "(1/1)"));
  EXPECT_TRUE(fs::exists(to / "my song.wav"));
  EXPECT_FALSE(fs::exists(from / "my song.wav"));
}

TEST_F(ListCommands, PasteOntoAnExistingNameAsks) {
  const fs::path from = Folder("from", {"a.wav"});
  const fs::path to = Folder("to", {});
  // Plain text under a .wav name is listed all the same, and its contents tell the old file from a
  // pasted one.
  test::WriteTextFile(to / "a.wav", "keep me");
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, from, "(1/1)"));
  Select(*dialog, {0});
  // One copy serves both pastes below, since copied files, unlike cut ones, stay in place.
  dialog->Commands().Run(CListCommands::kCopy);
  // Into its own folder: a copy beside it, without a question.
  {
    // The block ends this object before the next Answer is made. With two alive, whichever timer
    // fired first would take the box, and this one would reject it.
    Answer none({});
    dialog->Commands().Run(CListCommands::kPaste);
    ASSERT_TRUE(Listed(*dialog, "(2/2)"));
    EXPECT_TRUE(none.shown.isEmpty());
    EXPECT_TRUE(fs::exists(from / "a_001.wav"));
  }
  ASSERT_TRUE(Show(*dialog, to, "(1/1)"));
  // Keeping both gives the newcomer the free name a_001.wav and leaves the old a.wav untouched.
  Answer keepBoth({QStringLiteral("保留两者")});
  dialog->Commands().Run(CListCommands::kPaste);
  ASSERT_TRUE(Listed(*dialog, "(2/2)"));
  ASSERT_EQ(keepBoth.shown.size(), 1);
  EXPECT_TRUE(keepBoth.shown[0].contains("a.wav"));
  EXPECT_EQ(test::ReadTextFile(to / "a.wav"), "keep me");
  EXPECT_EQ(test::ReadTextFile(to / "a_001.wav"), test::ReadTextFile(from / "a.wav"));
}

TEST_F(ListCommands, DeleteMovesToTheTrash) {
  const fs::path folder = Folder("music", {"a.wav", "b.wav"});
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, folder, "(2/2)"));
  Select(*dialog, {0});
  // Button texts are compared with their mnemonic mark, hence the ampersand.
  Answer yes({QStringLiteral("&Yes")});
  Key(*dialog, Qt::Key_Delete);
  ASSERT_TRUE(Listed(*dialog, "(1/1)"));
  EXPECT_EQ(yes.shown.size(), 1);
  EXPECT_FALSE(fs::exists(folder / "a.wav"));
  // The freedesktop trash keeps the file under files and a record of it under info, both below the
  // private XDG_DATA_HOME.
  EXPECT_TRUE(fs::exists(root_.path() / "data" / "Trash" / "files" / "a.wav"));
  EXPECT_TRUE(fs::exists(root_.path() / "data" / "Trash" / "info" / "a.wav.trashinfo"));
}

TEST_F(ListCommands, DeleteWithoutTrashOffersAPermanentDelete) {
  const fs::path folder = Folder("music", {"a.wav", "b.wav"});
  // The second service reports failure for each path it is given, which brings up the offer to
  // delete for good. The null first one is filled in by MakeDialog.
  auto dialog = MakeDialog({nullptr, [](const std::string&) { return false; }});
  ASSERT_TRUE(Show(*dialog, folder, "(2/2)"));
  Select(*dialog, {1});
  {
    // Declining the second question keeps the file.
    Answer declined({QStringLiteral("&Yes"), QStringLiteral("永久删除"), QStringLiteral("&No")});
    dialog->Commands().Run(CListCommands::kDelete);
    EXPECT_EQ(declined.shown.size(), 3);
    EXPECT_TRUE(fs::exists(folder / "b.wav"));
  }
  ASSERT_TRUE(Listed(*dialog, "(2/2)"));
  // Selecting adds to what is there, so this works whether or not the selection outlived the
  // declined delete.
  Select(*dialog, {1});
  Answer confirmed({QStringLiteral("&Yes"), QStringLiteral("永久删除"), QStringLiteral("&Yes")});
  dialog->Commands().Run(CListCommands::kDelete);
  ASSERT_TRUE(Listed(*dialog, "(1/1)"));
  EXPECT_FALSE(fs::exists(folder / "b.wav"));
}

TEST_F(ListCommands, DeleteWithoutSelectionDoesNothing) {
  const fs::path folder = Folder("music", {"a.wav"});
  const fs::path empty = Folder("empty", {});
  auto dialog = MakeDialog();
  // Created before the first key press so that it covers both cases: rows without a selection, and
  // a list without rows.
  Answer watch({});
  ASSERT_TRUE(Show(*dialog, folder, "(1/1)"));
  Key(*dialog, Qt::Key_Delete);
  ASSERT_TRUE(Show(*dialog, empty, "(0/0)"));
  Key(*dialog, Qt::Key_Delete);
  // Long enough for several 10 ms ticks, so a box that opened late would still be recorded.
  QTest::qWait(50);
  EXPECT_TRUE(watch.shown.isEmpty());
  EXPECT_TRUE(fs::exists(folder / "a.wav"));
}

TEST_F(ListCommands, CtrlASelectsWithoutChangingChecks) {
  const fs::path folder = Folder("music", {"a.wav", "b.wav", "c.wav"});
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, folder, "(3/3)"));
  // One row is unticked beforehand so that a select-all that also ticked rows would show as (3/3)
  // instead of (2/3).
  dialog->Model().SetChecked(1, false);
  dialog->List()->setFocus();
  Key(*dialog, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(dialog->Commands().SelectedRows(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(FindControl<QLabel>(dialog.get(), 1094)->text(), "(2/3)");
  EXPECT_FALSE(dialog->Model().Row(1).checked);
}

TEST_F(ListCommands, CheckCommandsAndPlay) {
  const fs::path folder = Folder("music", {"a.wav", "b.wav", "c.wav"});
  auto dialog = MakeDialog();
  ASSERT_TRUE(Show(*dialog, folder, "(3/3)"));
  // Row 1 comes last to make it the current row, and it is also the first of the two selected.
  Select(*dialog, {2, 1});
  const struct {
    int command;
    const char* count;
  } steps[] = {{CListCommands::kUncheck, "(1/3)"},
               {CListCommands::kCheck, "(3/3)"},
               {CListCommands::kCheckNone, "(0/3)"},
               {CListCommands::kCheck, "(2/3)"},
               {CListCommands::kCheckAll, "(3/3)"}};
  // The steps build on each other. With rows 1 and 2 selected, unticking leaves row 0, giving
  // (1/3), and ticking restores (3/3). After all ticks are cleared, the same tick command reaches
  // the selected rows alone and gives (2/3).
  for (const auto& s : steps) {
    dialog->Commands().Run(s.command);
    EXPECT_EQ(FindControl<QLabel>(dialog.get(), 1094)->text(), s.count) << s.command;
  }
  Key(*dialog, Qt::Key_F3);
  dialog->Commands().Run(CListCommands::kOpenFolder);
  // Both commands go through the recording opener: F3 opens b.wav alone although c.wav is selected
  // too, and the other opens the folder itself.
  EXPECT_EQ(opened_, (std::vector<std::string>{(folder / "b.wav").string(), folder.string()}));
}

}  // namespace
}  // namespace quaverly::ui
