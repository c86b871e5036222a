/*
 * Checks that the window follows changes on disk while a folder is shown: files that arrive,
 * vanish or change in place, and folders made or renamed in the tree. The fixture replaces the
 * file reader with a counting one, and its helpers read the ticks, names and count label back from
 * the window, mostly by waiting until the expected state appears. Other tests cover the path bar,
 * the Space key and the menu's enabled states. The last one stands apart from the fixture and runs
 * a real conversion to see where the outputs land.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QFileSystemModel>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QTreeView>
#include <fstream>

#include "GuiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/FileClipboard.h"
#include "ui/FolderTree.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;
using test::WaitFor;

// Counts the files the list reads, so a test can tell a refresh that reads
// only what changed from one that reads everything.
class LiveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::MakeApp(root_);
    QGuiApplication::clipboard()->clear();
    MainDialogServices s = test::QuietServices();
    s.files.open = [](const std::string&) { return true; };
    // Counts the call and then does the normal read, so rows get their real texts while reads_
    // tells how many files were read.
    s.reader = [this](const std::string& path, MediaFileInfo& info) {
      ++reads_;
      ReadMediaFileInfo(path, info);
    };
    dialog_ = std::make_unique<CMainDialog>(*app_, std::move(s));
    dialog_->show();
  }

  // Names start at t10.wav so that the numbers keep two digits and sorting by name is sorting by
  // number: three files are t10, t11 and t12.
  fs::path Folder(const char* name, int files) {
    const fs::path folder = root_.path() / name;
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) test::WriteToneWav(folder / ("t" + std::to_string(10 + i) + ".wav"));
    return folder;
  }
  QString Count() const { return FindControl<QLabel>(dialog_.get(), 1094)->text(); }
  // Waits for the label, written as (ticked/total), and for the loader to finish; an old label
  // alone could match by chance.
  bool Listed(const char* count) const {
    return WaitFor([&] { return Count() == QString::fromUtf8(count) && !dialog_->IsLoading(); });
  }
  bool Show(const fs::path& folder, const char* count) {
    dialog_->OnFolderSelected(QString::fromStdString(folder.string()));
    return Listed(count);
  }
  // Replaces the selection with this one row and makes it current.
  void Select(int row) {
    dialog_->List()->selectionModel()->setCurrentIndex(dialog_->Model().index(row, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Names of the unticked files in the order of the rows, so comparisons depend on the current
  // sort as well.
  QStringList Unticked() const {
    QStringList names;
    for (int i = 0; i < dialog_->Model().rowCount(); ++i)
      if (!dialog_->Model().Row(i).checked) names << dialog_->Model().Row(i).texts[0];
    return names;
  }
  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < dialog_->Model().rowCount(); ++i) names << dialog_->Model().Row(i).texts[0];
    return names;
  }

  test::TempDir root_;
  // Declared after root_, inside which its folder lies, and so destroyed before it.
  test::PrivateDataHome dataHome_{root_.path() / "data"};
  std::unique_ptr<CConverterApp> app_;
  std::atomic<int> reads_{0};
  std::unique_ptr<CMainDialog> dialog_;  // last: its loader counts in reads_
};

// Files copied into the shown folder appear without a restart, in one
// refresh that reads only the new files; unticks and the sort stay.
TEST_F(LiveFolder, FilesCopiedInAppearWithTheirNeighboursTicksKept) {
  const fs::path folder = Folder("music", 3);
  const fs::path elsewhere = Folder("elsewhere", 1);
  ASSERT_TRUE(Show(folder, "(3/3)"));
  QHeaderView* header = dialog_->List()->header();
  emit header->sectionClicked(0);
  emit header->sectionClicked(0);  // descending: t12, t11, t10
  // Row 1 is t11.wav in either direction of the sort; only the check of the first three names
  // tells which one is in force.
  dialog_->Model().SetChecked(1, false);
  ASSERT_EQ(Unticked(), QStringList{"t11.wav"});
  const int readsBefore = reads_;

  // All copies have new names, so the folder grows from 3 to 53 files, with t11.wav the one file
  // unticked: (52/53).
  for (int i = 0; i < 50; ++i) fs::copy_file(elsewhere / "t10.wav", folder / ("new" + std::to_string(i) + ".wav"));
  ASSERT_TRUE(Listed("(52/53)"));
  // An exact number, so reading a new file twice while the copies arrive would fail as well as
  // reading an old one again.
  EXPECT_EQ(reads_ - readsBefore, 50) << "unchanged files are not read again";
  EXPECT_EQ(Unticked(), QStringList{"t11.wav"});
  // In descending order the names in t come before those in new, so the arrivals must be sorted in
  // below these three and not put on top.
  EXPECT_EQ(Names().mid(0, 3), (QStringList{"t12.wav", "t11.wav", "t10.wav"}));
  EXPECT_TRUE(dialog_->List()->header()->isSortIndicatorShown());

  // The removed file was ticked, so both numbers drop by one.
  fs::remove(folder / "t12.wav");
  ASSERT_TRUE(Listed("(51/52)"));
  EXPECT_EQ(Unticked(), QStringList{"t11.wav"});
}

TEST_F(LiveFolder, UnticksSurviveF5DeleteAndPaste) {
  const fs::path folder = Folder("music", 4);
  const fs::path other = Folder("other", 1);
  ASSERT_TRUE(Show(folder, "(4/4)"));
  // Rows 0 and 2 are t10.wav and t12.wav, which leaves (2/4).
  dialog_->Model().SetChecked(0, false);
  dialog_->Model().SetChecked(2, false);

  QTest::keyClick(dialog_->List(), Qt::Key_F5);
  // The count is the same before and after this refresh, so the wait is on the loader alone.
  ASSERT_TRUE(WaitFor([&] { return !dialog_->IsLoading(); }));
  EXPECT_EQ(Unticked(), (QStringList{"t10.wav", "t12.wav"}));

  // Row 3 is t13.wav, a ticked file, so deleting it turns (2/4) into (1/3).
  Select(3);
  // Must be set up before the key press, which does not return until the box it opens has been
  // answered.
  test::OnNextModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  QTest::keyClick(dialog_->List(), Qt::Key_Delete);
  ASSERT_TRUE(Listed("(1/3)"));
  EXPECT_EQ(Unticked(), (QStringList{"t10.wav", "t12.wav"}));

  // The folder already has a t10.wav; under its old name the pasted file would clash with it.
  fs::rename(other / "t10.wav", other / "pasted.wav");
  // release() gives up the pointer because the clipboard becomes the owner.
  QGuiApplication::clipboard()->setMimeData(MakeFileListData({(other / "pasted.wav").string()}, false).release());
  QTest::keyClick(dialog_->List(), Qt::Key_V, Qt::ControlModifier);
  // The pasted file comes in ticked, next to the two unticked files that stay so.
  ASSERT_TRUE(Listed("(2/4)"));
  EXPECT_EQ(Unticked(), (QStringList{"t10.wav", "t12.wav"}));

  // Another folder starts afresh, and so does coming back.
  ASSERT_TRUE(Show(other, "(1/1)"));
  // The count shows that t10.wav and t12.wav are ticked again: unticks last as long as the folder
  // stays shown.
  ASSERT_TRUE(Show(folder, "(4/4)"));
  EXPECT_FALSE(dialog_->List()->header()->isSortIndicatorShown());
}

TEST_F(LiveFolder, FolderMadeOnDiskAppearsInTheTree) {
  const fs::path folder = Folder("music", 0);
  CFolderTree* tree = dialog_->Tree();
  ASSERT_TRUE(tree->SelectPath(QString::fromStdString(folder.string())));
  EXPECT_EQ(tree->SelectedPath().toStdString(), folder.string());
  // The node is opened while it has no children, so the entries that follow must come from the
  // disk change and not from a first listing.
  tree->expand(tree->currentIndex());
  const QModelIndex node = tree->currentIndex();
  EXPECT_EQ(tree->model()->rowCount(node), 0);

  // Made in reverse order of name, so finding a-new in row 0 shows that the children are sorted
  // and not kept in order of creation.
  fs::create_directory(folder / "b-new");
  fs::create_directory(folder / "a-new");
  ASSERT_TRUE(WaitFor([&] { return tree->model()->rowCount(node) == 2; }));
  EXPECT_EQ(tree->model()->index(0, 0, node).data().toString(), "a-new");
  fs::rename(folder / "a-new", folder / "c-renamed");
  // The number of children is 2 before and after the rename, so the wait looks at the name. b-new
  // moves up to row 0 and c-renamed takes row 1.
  ASSERT_TRUE(WaitFor([&] { return tree->model()->index(1, 0, node).data().toString() == "c-renamed"; }));
  EXPECT_EQ(tree->model()->rowCount(node), 2);
  EXPECT_EQ(tree->SelectedPath().toStdString(), folder.string()) << "the selection stays";
}

TEST_F(LiveFolder, PathBarShowsAndSetsTheFolder) {
  const fs::path first = Folder("first", 1);
  const fs::path second = Folder("second", 2);
  ASSERT_TRUE(Show(first, "(1/1)"));
  auto* bar = dialog_->findChild<QLineEdit*>("pathBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text().toStdString(), first.string());
  // The slash at the end is typed on purpose; the folder and the tree path are expected without
  // it.
  bar->setText(QString::fromStdString(second.string() + "/"));
  QTest::keyClick(bar, Qt::Key_Return);
  ASSERT_TRUE(Listed("(2/2)"));
  EXPECT_EQ(dialog_->CurrentFolder(), second.string());
  EXPECT_EQ(dialog_->Tree()->SelectedPath().toStdString(), second.string());

  QString shown;
  // Capturing by reference works because the box is answered inside the key press below, while
  // shown is still in scope.
  test::OnNextModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  bar->setText(QString::fromStdString((root_.path() / "nowhere").string()));
  QTest::keyClick(bar, Qt::Key_Return);
  EXPECT_TRUE(shown.contains("nowhere"));
  // After a path that does not exist, the bar goes back to the folder still shown.
  EXPECT_EQ(bar->text().toStdString(), second.string());
}

// A file written in place (a slow copy, a tag written by another program)
// is read again once it is quiet, without a new entry in the folder.
TEST_F(LiveFolder, AFileThatChangesInPlaceIsReadAgain) {
  const fs::path folder = Folder("music", 2);
  ASSERT_TRUE(Show(folder, "(2/2)"));
  dialog_->Model().SetChecked(0, false);
  // The row is found by path, not assumed, since this test never sets a sort order.
  const int row = dialog_->Model().FindRow((folder / "t11.wav").string());
  ASSERT_GE(row, 0);
  const QString before = dialog_->Model().Row(row).texts[3];
  EXPECT_EQ(before, QStringLiteral("00:00:01"));
  {
    // Three seconds, written over the same file: no entry comes or goes.
    const std::vector<int16_t> tone = test::MakeTone(44100, 2, 3 * 44100);
    // Written outside the shown folder first, so that making the longer file causes no change
    // there.
    test::WriteWav((root_.path() / "longer.wav").string(), 44100, 2, tone);
    std::ifstream in(root_.path() / "longer.wav", std::ios::binary);
    // Opening for both input and output keeps the existing file and writes over it from the start;
    // output alone would truncate it first. The block closes the stream, so all bytes are written
    // out before the wait begins.
    std::fstream out(folder / "t11.wav", std::ios::binary | std::ios::in | std::ios::out);
    out << in.rdbuf();
  }
  ASSERT_TRUE(WaitFor([&] {
    // Looked up anew on each try, because a refresh may move the row or leave it out for a moment.
    const int r = dialog_->Model().FindRow((folder / "t11.wav").string());
    return r >= 0 && dialog_->Model().Row(r).texts[3] == QStringLiteral("00:00:03");
  }));
  EXPECT_EQ(Unticked(), QStringList{"t10.wav"});
}

TEST_F(LiveFolder, SpaceTogglesTheTicksOfTheSelectedRows) {
  const fs::path folder = Folder("music", 4);
  ASSERT_TRUE(Show(folder, "(4/4)"));
  // Gives the two selected rows different ticks: row 1 is ticked and row 2 is not.
  dialog_->Model().SetChecked(2, false);
  Select(1);
  // select() adds row 2 but leaves the current row at 1, and the current row is what decides the
  // new state for both.
  dialog_->List()->selectionModel()->select(dialog_->Model().index(2, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The focused row was ticked: both selected rows lose their tick.
  QTest::keyClick(dialog_->List(), Qt::Key_Space);
  EXPECT_EQ(Unticked(), (QStringList{"t11.wav", "t12.wav"}));
  // Now the current row is unticked, so both rows get their tick back. Flipping each row
  // separately would have left one of them unticked after the first press.
  QTest::keyClick(dialog_->List(), Qt::Key_Space);
  EXPECT_TRUE(Unticked().isEmpty());
  EXPECT_EQ(Count(), "(4/4)");
}

TEST_F(LiveFolder, OneEnterGoesToTheFolderWhileTheCompletionListIsOpen) {
  const fs::path first = Folder("first", 1);
  const fs::path second = Folder("second", 2);
  ASSERT_TRUE(Show(first, "(1/1)"));
  auto* bar = dialog_->findChild<QLineEdit*>("pathBar");
  ASSERT_NE(bar, nullptr);
  bar->setFocus();
  bar->setText(QString::fromStdString(second.string()));
  QCompleter* completer = bar->completer();
  // The folder model reads the parent in the background once asked for it:
  // complete until it lists the folder.
  auto* folders = qobject_cast<QFileSystemModel*>(completer->model());
  ASSERT_NE(folders, nullptr);
  // Asking for the index of the parent is what starts the background read.
  folders->index(QString::fromStdString(root_.path().string()));
  ASSERT_TRUE(WaitFor([&] {
    // The prefix is set and completion run on each try, because an earlier attempt may have come
    // before the folder was read.
    completer->setCompletionPrefix(bar->text());
    completer->complete();
    return completer->popup()->isVisible();
  }));
  // The key goes to the popup, not to the bar, and this single press must both take the completion
  // and open the folder.
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  ASSERT_TRUE(Listed("(2/2)"));
  EXPECT_EQ(dialog_->CurrentFolder(), second.string());
}

TEST_F(LiveFolder, MenuGreysOutCommandsWithoutRowsOrSelection) {
  const fs::path empty = Folder("empty", 0);
  ASSERT_TRUE(Show(empty, "(0/0)"));
  // Builds a new menu for each question, so the answer reflects the rows and selection of that
  // moment. Actions are found by their object name, the command id in decimal.
  auto enabled = [&](int id) {
    const std::unique_ptr<QMenu> menu = dialog_->Commands().BuildMenu();
    return menu->findChild<QAction*>(QString::number(id))->isEnabled();
  };
  // Paste needs neither rows nor a selection; it is off because SetUp emptied the clipboard.
  for (int id : {CListCommands::kCheck, CListCommands::kCheckAll, CListCommands::kPlay, CListCommands::kCopy,
                 CListCommands::kDelete, CListCommands::kPaste, CListCommands::kEditTags})
    EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(CListCommands::kRefresh));
  const fs::path music = Folder("music", 2);
  ASSERT_TRUE(Show(music, "(2/2)"));
  // Having rows is enough to tick them all, while delete stays off until a row is selected.
  EXPECT_TRUE(enabled(CListCommands::kCheckAll));
  EXPECT_FALSE(enabled(CListCommands::kDelete));
  Select(1);
  EXPECT_TRUE(enabled(CListCommands::kDelete));
  EXPECT_TRUE(enabled(CListCommands::kPlay));
}

}  // namespace
}  // namespace quaverly::ui

namespace quaverly::ui {
namespace {

// "保持子目录结构" with sub-folders listed: the outputs keep the sources'
// two levels of folders under the output folder.
TEST(KeepSubFolders, RecreatesTheSourceLayout) {
  test::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  // One file at each depth, so a layout flattened at either level would leave an expected output
  // missing.
  for (const char* name : {"a.wav", "one/b.wav", "one/two/c.wav"}) test::WriteToneWav(in / name);
  fs::create_directories(out);
  auto app = test::MakeApp(root);
  // No code here closes the progress dialog, yet Start() has to return by itself for the checks
  // after it.
  app->profile().SetInt("AutoClose", 1);
  app->profile().SetString("OutputDir2", out.string());
  app->profile().SetString("OutDir", out.string());
  app->settings().outputFormat = kFormatWav;
  MainDialogServices s = test::QuietServices();
  CMainDialog dialog(*app, s);
  // Looked at before anything sets it, so this is the state a new profile gives.
  auto* keep = FindControl<QCheckBox>(&dialog, 1097);
  EXPECT_FALSE(keep->isChecked()) << "off by default";
  EXPECT_EQ(keep->text(), QStringLiteral("保持子目录结构"));
  keep->setChecked(true);
  dialog.OnFolderSelected(QString::fromStdString(in.string()));
  // Without sub-folders just a.wav is listed. The click below turns them on, and the wait for
  // three rows keeps Start() from running on a partial list.
  ASSERT_TRUE(WaitFor([&] { return !dialog.IsLoading() && dialog.Model().rowCount() == 1; }));
  FindControl<QCheckBox>(&dialog, 1085)->click();
  ASSERT_TRUE(WaitFor([&] { return !dialog.IsLoading() && dialog.Model().rowCount() == 3; }));
  dialog.Start();
  EXPECT_TRUE(fs::exists(out / "a.wav"));
  EXPECT_TRUE(fs::exists(out / "one" / "b.wav"));
  EXPECT_TRUE(fs::exists(out / "one" / "two" / "c.wav"));
  // The box was ticked through the window, so finding it in the profile shows that the choice is
  // stored.
  EXPECT_EQ(app->profile().GetInt("bKeepSubFolders", 0), 1);

  // The source folder entry has no layout to keep.
  FindControl<QComboBox>(&dialog, 1023)->setCurrentIndex(0);
  EXPECT_FALSE(keep->isEnabled());
}

}  // namespace
}  // namespace quaverly::ui
