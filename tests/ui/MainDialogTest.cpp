/*
 * Drives the main dialog by its public calls and numbered controls, then checks the file list, the
 * stored profile values and the window geometry. A test first makes a temporary folder, then the
 * app on top of it, then the dialog, because the dialog takes its start state from the app's
 * arguments and profile while it is built. Folders are read in the background, so checks on the
 * list wait until the count label and the loading flag agree. One test swaps in a reader that
 * blocks on request, which freezes a load at a known point.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTreeView>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "GuiTestSupport.h"
#include "ui/ControlIds.h"
#include "ui/FolderTree.h"
#include "ui/MainDialog.h"

namespace quaverly::ui {
namespace {
namespace fs = std::filesystem;
using test::WaitFor;

// Never plays or powers off anything.
MainDialogServices Quiet(MediaReader reader = {}) {
  MainDialogServices s = test::QuietServices();
  s.reader = std::move(reader);
  return s;
}

// Reads column 0 of each row from top to bottom, so a comparison checks the order as well as the
// content. The cast lets callers pass a const dialog; nothing is changed through it.
QStringList Names(const CMainDialog& dialog) {
  QStringList names;
  auto& model = const_cast<CMainDialog&>(dialog).Model();
  for (int i = 0; i < model.rowCount(); ++i) names << model.Row(i).texts[0];
  return names;
}

QString CountText(const CMainDialog& dialog) { return FindControl<QLabel>(&dialog, 1094)->text(); }

// Waits until the list shows `count` as its check count and no load runs.
bool ListedWithCount(const CMainDialog& dialog, const char* count) {
  // Both conditions are needed. The label may still show the same text from the previous folder,
  // as when one single-file folder replaces another and both read "(1/1)".
  return WaitFor([&] { return CountText(dialog) == QString::fromUtf8(count) && !dialog.IsLoading(); });
}

// The mixed-case "A.MP3" and "d.Ogg" show that the extension is matched without regard to case.
// Their content is plain text, so a file that can't be read as audio still gets a row.
TEST(MainDialog, ListsOnlyMediaFilesInPathOrder) {
  test::TempDir root;
  const fs::path folder = root.path() / "music";
  fs::create_directories(folder);
  test::WriteTextFile(folder / "A.MP3", "not really audio");
  test::WriteToneWav(folder / "b.wav");
  test::WriteTextFile(folder / "c.txt", "text");
  test::WriteTextFile(folder / "d.Ogg", "not really audio");
  auto app = test::MakeApp(root);
  CMainDialog dialog(*app, Quiet());

  dialog.OnFolderSelected(QString::fromStdString(folder.string()));
  ASSERT_TRUE(ListedWithCount(dialog, "(3/3)"));
  EXPECT_EQ(Names(dialog), (QStringList{"A.MP3", "b.wav", "d.Ogg"}));
  const MediaRow& wav = dialog.Model().Row(1);
  EXPECT_EQ(wav.texts[1], "wav");
  EXPECT_EQ(wav.texts[3], "00:00:01");
  // 44100 samples x 2 channels x 16 bits is 1411200 bit/s, shown in whole thousands as 1411.
  EXPECT_EQ(wav.texts[4], "1411");
  EXPECT_EQ(wav.texts[10], "2");
  EXPECT_EQ(wav.texts[11], "44100");
  EXPECT_EQ(wav.texts[kPathColumn].toStdString(), (folder / "b.wav").string());
}

TEST(MainDialog, StartWithNothingCheckedAsksForFiles) {
  test::TempDir root;
  test::WriteToneWav(root.path() / "in" / "a.wav");
  auto app = test::MakeApp(root);
  CMainDialog dialog(*app, Quiet());
  dialog.OnFolderSelected(QString::fromStdString((root.path() / "in").string()));
  ASSERT_TRUE(ListedWithCount(dialog, "(1/1)"));
  // Rows start ticked after a folder load, so the ticks have to be cleared to reach the empty
  // selection.
  dialog.Model().SetAllChecked(false);
  EXPECT_EQ(CountText(dialog), "(0/1)");

  QString shown;
  // Must be set up before Start(), which doesn't return until the modal box has been closed.
  test::OnNextModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  dialog.Start();
  EXPECT_EQ(shown, QStringLiteral("请在开始转换前先选择文件!"));
  // Even a refused start leaves the stored format equal to the one shown in the list.
  EXPECT_EQ(app->settings().outputFormat, FindControl<QComboBox>(&dialog, 1019)->currentIndex());
}

// Holds the reader on files below one folder until the test opens the gate.
class Gate {
 public:
  explicit Gate(fs::path heldFolder) : held_(std::move(heldFolder)) {}
  // The returned reader captures this gate by pointer, so the gate must outlive the dialog that
  // uses it. The test declares it before the dialog, and it is therefore destroyed after it.
  MediaReader Reader() {
    return [this](const std::string& path, MediaFileInfo& info) {
      // rfind with position 0 can match only at the start, which makes this a prefix test on the
      // path text. Files elsewhere go straight to the real reader.
      if (path.rfind(held_.string(), 0) == 0) {
        // Counted before the wait, so a read that is still blocked is already included, as are
        // reads made before Arm().
        ++heldReads_;
        std::unique_lock lock(mutex_);
        // Stays false for reads that pass before Arm(), so Entered() reports a read that met the
        // armed gate.
        entered_ = armed_;
        // Waiting releases the mutex, so several readers can be held here together while the test
        // still calls Entered() or Open().
        opened_.wait(lock, [this] { return open_ || !armed_; });
      }
      // The lock's scope has ended here, so the actual file reads don't run one after another
      // under the mutex.
      ReadMediaFileInfo(path, info);
    };
  }
  // Needs no notification: arming can only make readers wait, it can't release one.
  void Arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  bool Entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    // Several readers may be waiting, and one notification would release just one of them.
    opened_.notify_all();
  }
  int HeldReads() const { return heldReads_; }

 private:
  fs::path held_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool armed_ = false, entered_ = false, open_ = false;
  // Atomic because readers increment it before they take the mutex and the test polls it without
  // locking.
  std::atomic<int> heldReads_{0};
};

TEST(MainDialog, ChoosingAFolderDuringARecursiveLoadStopsItAndListsTheFolderFlat) {
  test::TempDir root;
  const fs::path first = root.path() / "first";
  const fs::path second = root.path() / "second";
  test::WriteToneWav(first / "a.wav");
  // More files below than the loader has readers, so the load cannot finish.
  const int readers = DefaultListingWorkers();
  // The bound is inclusive: with 4 readers this writes 5 files, and a.wav brings the recursive
  // total to 6.
  for (int i = 0; i <= readers; ++i) test::WriteToneWav(first / "sub" / ("b" + std::to_string(i) + ".wav"));
  test::WriteToneWav(second / "c.wav");
  test::WriteToneWav(second / "deeper" / "d.wav");
  Gate gate(first);
  auto app = test::MakeApp(root);
  CMainDialog dialog(*app, Quiet(gate.Reader()));
  dialog.OnFolderSelected(QString::fromStdString(first.string()));
  ASSERT_TRUE(ListedWithCount(dialog, "(1/1)"));

  // Armed after the flat listing is complete; earlier, the read of a.wav would block and the
  // "(1/1)" above would never appear.
  gate.Arm();
  auto* subFolders = FindControl<QCheckBox>(&dialog, 1085);
  subFolders->click();
  ASSERT_TRUE(WaitFor([&] { return gate.Entered(); }));
  ASSERT_TRUE(dialog.IsLoading());
  // Every reader holds a file: a.wav once flat, then one file per reader.
  ASSERT_TRUE(WaitFor([&] { return gate.HeldReads() == 1 + readers; }));
  const int readsBeforeSwitch = gate.HeldReads();

  dialog.OnFolderSelected(QString::fromStdString(second.string()));
  EXPECT_FALSE(subFolders->isChecked());
  // Opened after the new folder was chosen, so the held readers wake up in a load that has already
  // been replaced. Opened earlier, they could go on to the remaining files and spoil the read
  // count below.
  gate.Open();
  ASSERT_TRUE(ListedWithCount(dialog, "(1/1)"));
  // d.wav lies in a subfolder, so its absence shows that the second folder was listed flat.
  EXPECT_EQ(Names(dialog), QStringList{"c.wav"});
  EXPECT_EQ(dialog.CurrentFolder(), second.string());
  // The recursive load ended at the held files: no further file of it was read.
  EXPECT_EQ(gate.HeldReads(), readsBeforeSwitch);
}

TEST(MainDialog, CommandLineChecksExactlyTheNamedFiles) {
  test::TempDir root;
  const fs::path folder = root.path() / "my music";
  for (const char* name : {"one.wav", "two.wav", "three.wav"}) test::WriteToneWav(folder / name);
  std::string argument = (folder / "one.wav").string() + "?" + (folder / "three.wav").string();
  // In the argument '?' separates the paths and '*' stands for a space, so "my music" is passed as
  // "my*music".
  std::replace(argument.begin(), argument.end(), ' ', '*');
  auto app = test::MakeApp(root, {argument});
  CMainDialog dialog(*app, Quiet());

  ASSERT_TRUE(ListedWithCount(dialog, "(2/3)"));
  QStringList checked;
  for (int i = 0; i < dialog.Model().rowCount(); ++i)
    if (dialog.Model().Row(i).checked) checked << dialog.Model().Row(i).texts[0];
  EXPECT_EQ(checked, (QStringList{"one.wav", "three.wav"}));
  EXPECT_EQ(dialog.CurrentFolder(), folder.string());
  // The tree shows where the files are.
  EXPECT_EQ(dialog.Tree()->SelectedPath().toStdString(), folder.string());
}

TEST(MainDialog, OutputFolderPrefersTheExactEntry) {
  const struct {
    const char* stored;
    // "/data/Out" must win over the earlier "/data/Outtakes", which merely begins with it.
    // "/DATA/out" has no exact entry and lands on "/data/Outtakes", the first one that begins with
    // it when case is ignored. Without a match the source folder entry is selected.
    const char* selected;
  } cases[] = {{"/data/Out", "/data/Out"}, {"/DATA/out", "/data/Outtakes"}, {"/elsewhere", "源目录"}};
  for (const auto& c : cases) {
    test::TempDir root;
    auto app = test::MakeApp(root);
    app->profile().SetString("OutputDir2", "/data/Outtakes");
    app->profile().SetString("OutputDir3", "/data/Out");
    app->profile().SetString("OutDir", c.stored);
    const CMainDialog dialog(*app, Quiet());
    auto* folders = FindControl<QComboBox>(&dialog, 1023);
    // Two stored folders plus the fixed source folder entry.
    EXPECT_EQ(folders->count(), 3);
    EXPECT_EQ(folders->currentText(), QString::fromUtf8(c.selected)) << c.stored;
  }
}

TEST(MainDialog, ClosedMaximizedKeepsTheNormalSizeAndOpensMaximized) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  {
    CMainDialog dialog(*app, Quiet());
    // Sized before maximizing, so 900 x 600 is the normal size that must survive.
    dialog.resize(900, 600);
    dialog.show();
    dialog.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return dialog.isMaximized(); }));
  }
  // Read after the scope has destroyed the dialog, when its geometry has been stored.
  EXPECT_EQ(app->profile().GetInt("bMaximized", 0), 16777216);
  EXPECT_EQ(app->profile().GetInt("szMainDlg_cx", 0), 900);
  EXPECT_EQ(app->profile().GetInt("szMainDlg_cy", 0), 600);
  const CMainDialog again(*app, Quiet());
  EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(again.normalGeometry().size(), QSize(900, 600));
}

TEST(MainDialog, AFolderArgumentOpensThatFolderEverythingTicked) {
  test::TempDir root;
  const fs::path folder = root.path() / "album";
  for (const char* name : {"one.wav", "two.wav"}) test::WriteToneWav(folder / name);
  auto app = test::MakeApp(root, {folder.string()});
  CMainDialog dialog(*app, Quiet());
  ASSERT_TRUE(ListedWithCount(dialog, "(2/2)"));
  EXPECT_EQ(dialog.CurrentFolder(), folder.string());
  EXPECT_EQ(dialog.Tree()->SelectedPath().toStdString(), folder.string());
}

TEST(MainDialog, TheLastFolderAndTheSubFolderBoxAreRememberedBetweenRuns) {
  test::TempDir root;
  const fs::path folder = root.path() / "music";
  test::WriteToneWav(folder / "top.wav");
  test::WriteToneWav(folder / "cd1" / "inner.wav");
  auto app = test::MakeApp(root);
  {
    CMainDialog dialog(*app, Quiet());
    dialog.OnFolderSelected(QString::fromStdString(folder.string()));
    ASSERT_TRUE(ListedWithCount(dialog, "(1/1)"));
    FindControl<QCheckBox>(&dialog, 1085)->click();
    ASSERT_TRUE(ListedWithCount(dialog, "(2/2)"));
  }
  CMainDialog again(*app, Quiet());
  // Two files can appear only if both the folder and the ticked box were restored; without the box
  // the count would be "(1/1)".
  ASSERT_TRUE(ListedWithCount(again, "(2/2)"));
  EXPECT_EQ(again.CurrentFolder(), folder.string());
  EXPECT_TRUE(FindControl<QCheckBox>(&again, 1085)->isChecked());
  EXPECT_EQ(again.Tree()->SelectedPath().toStdString(), folder.string());
}

TEST(MainDialog, TheTreePaneGrowsWithTheWindow) {
  test::TempDir root;
  auto app = test::MakeApp(root);
  CMainDialog dialog(*app, Quiet());
  dialog.resize(800, 560);
  dialog.show();
  const int narrow = dialog.Tree()->width();
  dialog.resize(1600, 560);
  ASSERT_TRUE(WaitFor([&] { return dialog.width() == 1600; }));
  // The window goes from 800 to 1600 wide, so the pane should double too, with 8 pixels of slack.
  EXPECT_NEAR(dialog.Tree()->width(), 2 * narrow, 8);
  // The list still fills the rest.
  EXPECT_EQ(dialog.List()->geometry().right(), dialog.width() - 7);
}

}  // namespace
}  // namespace quaverly::ui
