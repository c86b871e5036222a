/*
 * Runs the list's tag commands against real MP3 and WMA files and checks both the stored tags and
 * the cells shown. Files are made in one folder, moved into another and listed by the main dialog.
 * Commands then act on the selected rows and open modal editors. The handlers for those editors
 * must be set up before Run(), because it returns only after the editors have closed. Tags are
 * read back by separate tools, so a value that exists only in the list does not pass.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeView>

#include "../tags/TagTestFiles.h"
#include "GuiTestSupport.h"
#include "support/Process.h"
#include "support/Unwritable.h"
#include "ui/ControlIds.h"
#include "ui/MainDialog.h"
#include "ui/TagDialogs.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;
using test::OnModals;
using test::WaitFor;
using Tags = std::map<std::string, std::string>;

// A missing control is reported with its id, but the test is not stopped: ASSERT needs a function
// that returns void.
template <class T>
T* Control(QWidget* dialog, int id) {
  T* control = FindControl<T>(dialog, id);
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// A missing tag reads as an empty string, so a lost value shows up as a failed comparison instead
// of an exception.
std::string Value(const Tags& tags, const char* key) { return tags.count(key) ? tags.at(key) : std::string(); }

class TagCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::MakeApp(root_);
    folder_ = root_.path() / "music";
    fs::create_directories(folder_);
    fs::create_directories(made_);
  }

  // Files are made elsewhere (the encoders leave their WAV sources behind)
  // and then put into the listed folder.
  fs::path Made(const std::string& name) const { return made_ / name; }
  // WAV sources stay behind, otherwise they would appear as rows and upset the counts. Both
  // folders lie under the same root, so a plain rename is enough.
  void PutIntoFolder() const {
    for (const auto& entry : fs::directory_iterator(made_))
      if (entry.path().extension() != ".wav") fs::rename(entry.path(), folder_ / entry.path().filename());
  }

  // Takes the counter text to wait for, such as "(2/2)", and returns null on a timeout, so callers
  // must assert the result before using it.
  std::unique_ptr<CMainDialog> Listed(const char* count) {
    PutIntoFolder();
    MainDialogServices s = test::QuietServices();
    // Reports success without starting a program.
    s.files.open = [](const std::string&) { return true; };
    auto dialog = std::make_unique<CMainDialog>(*app_, std::move(s));
    dialog->show();
    dialog->OnFolderSelected(QString::fromStdString(folder_.string()));
    // Both conditions are needed: the counter must show all files and loading must have ended
    // before a command may use the rows.
    const bool listed = WaitFor([&] {
      return FindControl<QLabel>(dialog.get(), 1094)->text() == QString::fromUtf8(count) && !dialog->IsLoading();
    });
    return listed ? std::move(dialog) : nullptr;
  }
  static void SelectAll(CMainDialog& dialog) { dialog.List()->selectAll(); }
  // Columns are plain indexes; the tests use 0 for the file name, 5 title, 13 track, 15 genre and
  // 16 the full path.
  static QString Cell(CMainDialog& dialog, int row, int column) {
    return dialog.Model().Row(row).texts[static_cast<std::size_t>(column)];
  }

  test::TempDir root_;
  fs::path folder_;
  fs::path made_ = root_.path() / "made";
  std::unique_ptr<CConverterApp> app_;
};

TEST_F(TagCommands, EditingTheTitleKeepsAGenreTheListLacks) {
  ASSERT_TRUE(test::MakeLameMp3(Made("a.mp3"), 0.5, {"Old", "Artist", "Album", "2003", "4", "流行", "Note"}));
  const auto dialog = Listed("(1/1)");
  ASSERT_TRUE(dialog);
  SelectAll(*dialog);
  // Holds one handler for each expected dialog, used in order. Done() tells how many ran, which
  // catches an editor that never opened.
  OnModals<CTagEditorDialog> editor({[](CTagEditorDialog* d) {
    EXPECT_EQ(Control<QLabel>(d, 1086)->text(), "a.mp3");
    EXPECT_EQ(Control<QLineEdit>(d, 1087)->text(), "Old");
    EXPECT_EQ(Control<QComboBox>(d, 1026)->currentText(), "流行");
    EXPECT_EQ(Control<QPlainTextEdit>(d, 1010)->toPlainText(), "Note");
    Control<QLineEdit>(d, 1087)->setText("New");
    d->accept();
  }});
  dialog->Commands().Run(CListCommands::kEditTags);
  ASSERT_EQ(editor.Done(), 1u);
  const Tags tags = test::ProbeTags((folder_ / "a.mp3").string());
  EXPECT_EQ(Value(tags, "title"), "New");
  EXPECT_EQ(Value(tags, "genre"), "流行");
  EXPECT_EQ(Value(tags, "artist"), "Artist");
  EXPECT_EQ(Value(tags, "track"), "4");
  // The list is not loaded again, so the command itself must have updated the row.
  EXPECT_EQ(Cell(*dialog, 0, 5), "New");
  EXPECT_EQ(Cell(*dialog, 0, 15), "流行");
}

// Only the changed field is written: a full date, a track with its total
// and a comment longer than a record's field survive a title edit.
TEST_F(TagCommands, TitleEditKeepsEveryOtherStoredValueWhole) {
  ASSERT_TRUE(test::MakeLameMp3(Made("a.mp3"), 0.5, {"Old", "Artist", "", "", "", "", ""}));
  const std::string longComment(400, 'c');
  // The script adds a full date, a track with its total and the long comment to the finished file.
  // Encoding 3 is UTF-8 in ID3, and the comment comes as an argument to keep it out of the script
  // text.
  const std::string setTags =
      "import sys\nfrom mutagen.id3 import ID3, TDRC, TRCK, COMM\nt = ID3(sys.argv[1])\n"
      "t.add(TDRC(encoding=3, text='2001-05-12'))\nt.add(TRCK(encoding=3, text='3/12'))\n"
      "t.add(COMM(encoding=3, lang='eng', desc='', text=sys.argv[2]))\nt.save()\n";
  ASSERT_EQ(test::RunProgram({"/usr/bin/python3", "-c", setTags, Made("a.mp3").string(), longComment}).exitCode, 0);
  const auto dialog = Listed("(1/1)");
  ASSERT_TRUE(dialog);
  SelectAll(*dialog);
  OnModals<CTagEditorDialog> editor({[&](CTagEditorDialog* d) {
    EXPECT_EQ(Control<QComboBox>(d, 1027)->currentText(), "2001-05-12");
    // The editor has to show all 400 characters, since a cut text could be written back on save.
    EXPECT_EQ(Control<QPlainTextEdit>(d, 1010)->toPlainText().toStdString(), longComment);
    Control<QLineEdit>(d, 1087)->setText("New");
    d->accept();
  }});
  dialog->Commands().Run(CListCommands::kEditTags);
  ASSERT_EQ(editor.Done(), 1u);
  const std::string dump =
      "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
      "print(t['TIT2'].text[0], t['TDRC'].text[0], t['TRCK'].text[0], len(t.getall('COMM')[0].text[0]))\n";
  const test::ProcessResult tags = test::RunProgram({"/usr/bin/python3", "-c", dump, (folder_ / "a.mp3").string()});
  // Read through mutagen to get the raw frames: the total in "3/12" and the month and day must
  // still be there.
  EXPECT_EQ(tags.out, "New 2001-05-12 3/12 400\n") << tags.err;
}

// A save that does not reach the file says so and keeps the editor open.
TEST_F(TagCommands, FailedSaveIsShownWithTheFileName) {
  ASSERT_TRUE(test::MakeLameMp3(Made("a.mp3"), 0.5, {"Old", "", "", "", "", "", ""}));
  const auto dialog = Listed("(1/1)");
  ASSERT_TRUE(dialog);
  // Made only after Listed(), which has to move the file into this folder.
  const test::Unwritable readOnly(folder_);
  // Some accounts, such as root, can write regardless of permissions, and then the failure cannot
  // be produced.
  if (!readOnly.ok()) GTEST_SKIP() << "cannot make a folder read-only here";
  SelectAll(*dialog);
  QString message;
  OnModals<CTagEditorDialog> editor({[&](CTagEditorDialog* d) {
    Control<QLineEdit>(d, 1087)->setText("New");
    // Set up inside the editor's handler, because the message box opens during accept() below.
    test::OnNextModal<QMessageBox>([&](QMessageBox* box) {
      message = box->text();
      box->accept();
    });
    d->accept();
    // The failed save leaves the editor open with the typed text, so the handler must reject it or
    // Run() would not return.
    EXPECT_TRUE(d->isVisible());
    d->reject();
  }});
  dialog->Commands().Run(CListCommands::kEditTags);
  EXPECT_EQ(message, QStringLiteral("保存标签失败: a.mp3\r\n请确定文件未被标记为只读!"));
  EXPECT_EQ(test::ProbeTags((folder_ / "a.mp3").string()).at("title"), "Old");
  // The row keeps the old title too; it must not show a value the file does not have.
  EXPECT_EQ(Cell(*dialog, 0, 5), "Old");
}

TEST_F(TagCommands, WmaTrackNumberEditedIsWhatTheListShows) {
  ASSERT_TRUE(test::MakeFfmpegWmaWith(Made("a.wma"), 0.5, {"T", "A", "L", "", "5", "Jazz", ""}));
  const auto dialog = Listed("(1/1)");
  ASSERT_TRUE(dialog);
  // Confirms the starting value, so the 12 seen later can only come from the edit.
  ASSERT_EQ(Cell(*dialog, 0, 13), "5");
  SelectAll(*dialog);
  OnModals<CTagEditorDialog> editor({[](CTagEditorDialog* d) {
    EXPECT_EQ(Control<QLineEdit>(d, 1008)->text(), "5");
    Control<QLineEdit>(d, 1008)->setText("12");
    d->accept();
  }});
  dialog->Commands().Run(CListCommands::kEditTags);
  EXPECT_EQ(Cell(*dialog, 0, 13), "12");
  EXPECT_EQ(Value(test::ProbeTags((folder_ / "a.wma").string()), "track"), "12");
}

TEST_F(TagCommands, YearIsTypedOrChosenAndCancelGoesOnToTheNextRow) {
  ASSERT_TRUE(test::MakeLameMp3(Made("a.mp3"), 0.5, {"A", "", "", "1987", "", "", ""}));
  ASSERT_TRUE(test::MakeLameMp3(Made("b.mp3"), 0.5, {"B", "", "", "2001", "", "Rock", ""}));
  const auto dialog = Listed("(2/2)");
  ASSERT_TRUE(dialog);
  SelectAll(*dialog);
  // Two selected rows open two editors, one after the other, in row order.
  OnModals<CTagEditorDialog> editor({
      [](CTagEditorDialog* d) {
        auto* year = Control<QComboBox>(d, 1027);
        // 1987 lies outside the offered years, so no entry is selected and the year appears as
        // free text. The list runs from 1995 to 2007, which makes 2007 - 1995 + 1 = 13 entries.
        EXPECT_EQ(year->currentIndex(), -1);
        EXPECT_EQ(year->currentText(), "1987");
        EXPECT_EQ(year->count(), 13);
        EXPECT_EQ(year->itemText(0), "1995");
        EXPECT_EQ(year->itemText(12), "2007");
        // No genre in the file: none is chosen for it.
        EXPECT_EQ(Control<QComboBox>(d, 1026)->currentText(), "");
        // Typed and then rejected, to prove that cancelling writes nothing.
        Control<QLineEdit>(d, 1087)->setText("Cancelled");
        d->reject();
      },
      [](CTagEditorDialog* d) {
        auto* year = Control<QComboBox>(d, 1027);
        // 2001 is one of the offered years, so here the entry itself is selected.
        EXPECT_EQ(year->currentIndex(), year->findText("2001"));
        EXPECT_EQ(Control<QComboBox>(d, 1026)->currentText(), "Rock");
        d->reject();
      },
  });
  dialog->Commands().Run(CListCommands::kEditTags);
  // Both editors ran, so cancelling the first did not end the command.
  EXPECT_EQ(editor.Done(), 2u);
  EXPECT_EQ(Value(test::ProbeTags((folder_ / "a.mp3").string()), "title"), "A");
}

TEST_F(TagCommands, GenreListIsSortedWithOtherChosen) {
  QComboBox list;
  FillGenreList(&list);
  ASSERT_EQ(list.count(), 148);
  EXPECT_EQ(list.currentText(), "Other");
  EXPECT_EQ(list.itemText(0), "Acapella");
  EXPECT_NE(list.findText("Alt. Rock"), -1);
  // The comparison is strict and ignores case, so it rules out duplicates as well as a wrong
  // order.
  for (int i = 1; i < list.count(); ++i)
    EXPECT_LT(list.itemText(i - 1).compare(list.itemText(i), Qt::CaseInsensitive), 0) << i;
}

TEST_F(TagCommands, BatchEditorWithOnlyGenreTickedChangesOnlyTheGenre) {
  ASSERT_TRUE(test::MakeLameMp3(Made("a.mp3"), 0.5, {"TA", "AA", "LA", "2001", "1", "Jazz", "CA"}));
  ASSERT_TRUE(test::MakeFfmpegWmaWith(Made("b.wma"), 0.5, {"TB", "AB", "LB", "", "2", "Pop", "CB"}));
  const auto dialog = Listed("(2/2)");
  ASSERT_TRUE(dialog);
  SelectAll(*dialog);
  OnModals<CBatchTagDialog> batch({[](CBatchTagDialog* d) {
    // Every field starts disabled, and ticking its box is what enables it.
    for (int field : {1087, 1206, 1107, 1008, 1027, 1026, 1010})
      EXPECT_FALSE(FindControl<QWidget>(d, field)->isEnabled()) << field;
    Control<QCheckBox>(d, 1091)->click();
    auto* genre = Control<QComboBox>(d, 1026);
    EXPECT_TRUE(genre->isEnabled());
    EXPECT_EQ(genre->currentText(), "Other");
    genre->setCurrentIndex(genre->findText("Rock"));
    // setText works on a disabled field too. The title therefore holds a new value with its box
    // unticked, and that value must not reach either file.
    Control<QLineEdit>(d, 1087)->setText("not ticked");
    d->accept();
  }});
  dialog->Commands().Run(CListCommands::kBatchEditTags);
  ASSERT_EQ(batch.Done(), 1u);
  // Genre is left out of the table because it is the one value meant to change; the loop checks it
  // separately.
  const std::map<std::string, Tags> expected = {
      {"a.mp3", {{"title", "TA"}, {"artist", "AA"}, {"album", "LA"}, {"track", "1"}, {"comment", "CA"}}},
      {"b.wma", {{"title", "TB"}, {"artist", "AB"}, {"album", "LB"}, {"track", "2"}, {"comment", "CB"}}},
  };
  for (const auto& [file, want] : expected) {
    const Tags tags = test::ProbeTags((folder_ / file).string());
    EXPECT_EQ(Value(tags, "genre"), "Rock") << file;
    for (const auto& [key, value] : want) EXPECT_EQ(Value(tags, key.c_str()), value) << file << " " << key;
  }
  EXPECT_EQ(Cell(*dialog, 0, 15), "Rock");
  EXPECT_EQ(Cell(*dialog, 1, 15), "Rock");
}

// A file the batch cannot save does not stop it; the others are tagged and
// one message counts and names the failures.
TEST_F(TagCommands, BatchGoesOnPastAFailedSaveAndCountsIt) {
  ASSERT_TRUE(test::MakeLameMp3(Made("a.mp3"), 0.5, {"TA", "", "", "", "", "", ""}));
  ASSERT_TRUE(test::MakeLameMp3(Made("b.mp3"), 0.5, {"TB", "", "", "", "", "", ""}));
  const auto dialog = Listed("(2/2)");
  ASSERT_TRUE(dialog);
  // Only the first file is locked, and only once it is in place, so the batch meets the failure
  // before the file it can still save.
  const test::UnwritableFile locked(folder_ / "a.mp3");
  if (!locked.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  SelectAll(*dialog);
  OnModals<CBatchTagDialog> batch({[](CBatchTagDialog* d) {
    // This box belongs to the title field, so the same title goes to both files.
    Control<QCheckBox>(d, 1088)->click();
    Control<QLineEdit>(d, 1087)->setText("Same");
    d->accept();
  }});
  QString message;
  // Handles one message box, which is expected after the whole batch and not once per file.
  test::OnNextModal<QMessageBox>([&](QMessageBox* box) {
    message = box->text();
    box->accept();
  });
  dialog->Commands().Run(CListCommands::kBatchEditTags);
  EXPECT_EQ(message, QStringLiteral("1 个文件的标签保存失败:\r\na.mp3\r\n请确定文件未被标记为只读!"));
  EXPECT_EQ(test::ProbeTags((folder_ / "a.mp3").string()).at("title"), "TA");
  // The second file was tagged although the first one failed.
  EXPECT_EQ(test::ProbeTags((folder_ / "b.mp3").string()).at("title"), "Same");
}

TEST_F(TagCommands, RenameUpdatesTheRowOrLeavesItAlone) {
  ASSERT_TRUE(test::MakeLameMp3(Made("01.mp3"), 0.5, {"A/B: C?", "", "", "", "", "", ""}));
  // 252 characters plus ".mp3" make 256, one more than the usual limit of 255 for a file name, so
  // this rename fails.
  ASSERT_TRUE(test::MakeLameMp3(Made("02.mp3"), 0.5, {std::string(252, 'x'), "", "", "", "", "", ""}));
  const auto dialog = Listed("(2/2)");
  ASSERT_TRUE(dialog);
  SelectAll(*dialog);
  dialog->Commands().Run(CListCommands::kRenameByTitle);
  // The slash, colon and question mark each become an underscore while the space stays, so "A/B:
  // C?" turns into "A_B_ C_".
  const std::string renamed = (folder_ / "A_B_ C_.mp3").string();
  EXPECT_TRUE(fs::exists(renamed));
  // The stored path, the name cell and the path cell must change together, since later commands
  // find the file through the row.
  EXPECT_EQ(dialog->Model().Row(0).filePath, renamed);
  EXPECT_EQ(Cell(*dialog, 0, 0), "A_B_ C_.mp3");
  EXPECT_EQ(Cell(*dialog, 0, 16).toStdString(), renamed);
  // The second name is too long: file and row stay as they were.
  EXPECT_TRUE(fs::exists(folder_ / "02.mp3"));
  EXPECT_EQ(dialog->Model().Row(1).filePath, (folder_ / "02.mp3").string());
  EXPECT_EQ(Cell(*dialog, 1, 0), "02.mp3");
}

}  // namespace
}  // namespace quaverly::ui
