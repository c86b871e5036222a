// Renders the windows for a visual check, and measures how the window keeps
// up while a large folder lists. Not a test:
//   gui_snapshot shots FOLDER OUTDIR   main window listing FOLDER, then the
//                                      progress dialog after converting it to WAV
//   gui_snapshot timing FOLDER         listing time and the longest pause of the GUI thread
//   gui_snapshot tags FILE OUTDIR      the tag editor on FILE and the batch tag editor
//   gui_snapshot all FOLDER OUTDIR     every window and dialog, over FOLDER (tests/ui/screenshots.sh)
//   gui_snapshot cd CUE OUTDIR         CD mode over a virtual drive with the disc image CUE, Chinese
//                                      album texts, and the rip dialog mid-rip (tests/ui/screenshots.sh)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <filesystem>

#include "GuiTestSupport.h"
#include "app/ConverterApp.h"
#include "cd/CDInfo.h"
#include "cddb/CDPlayerFile.h"
#include "cddb/CddbSettings.h"
#include "support/TempDir.h"
#include "pipeline/ConversionWorker.h"
#include "ui/AboutDialog.h"
#include "ui/CdSide.h"
#include "ui/RipDialog.h"
#include "ui/ControlIds.h"
#include "ui/EncoderDialogs.h"
#include "ui/FolderTree.h"
#include "ui/MainDialog.h"
#include "ui/OverwriteDialog.h"
#include "ui/ProgressDialog.h"
#include "ui/QtTranslation.h"
#include "ui/TagDialogs.h"

#include <QMenu>
#include <QMessageBox>

using namespace quaverly;
using namespace quaverly::ui;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 600000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

int Shots(CMainDialog& dialog, const QString& folder, const QString& outDir) {
  dialog.show();
  dialog.OnFolderSelected(folder);
  if (!WaitUntil([&] { return !dialog.IsLoading() && dialog.Model().rowCount() > 0; })) return 1;
  QApplication::processEvents();
  dialog.grab().save(outDir + "/quaverly-main.png");

  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatWav);
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* progress = qobject_cast<CProgressDialog*>(QApplication::activeModalWidget());
    if (!progress || FindControl<QPushButton>(progress, 1037)->text() != QStringLiteral("退出")) return;
    poll.stop();
    if (!progress->LogExpanded()) FindControl<QPushButton>(progress, 1036)->click();
    QApplication::processEvents();
    progress->grab().save(outDir + "/quaverly-progress.png");
    progress->reject();
  });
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

void Save(QWidget& window, const QString& path) {
  window.show();
  QApplication::processEvents();
  QTest::qWait(100);
  window.grab().save(path);
}

// Every window once, for a look before and after a change.
int AllShots(CConverterApp& app, CMainDialog& dialog, const QString& folder, const QString& outDir) {
  dialog.resize(1000, 640);
  dialog.show();
  dialog.OnFolderSelected(folder);
  if (!WaitUntil([&] { return !dialog.IsLoading() && dialog.Model().rowCount() > 0; })) return 1;
  dialog.Tree()->SelectPath(folder);
  emit dialog.List()->header()->sectionClicked(0);
  dialog.List()->selectionModel()->setCurrentIndex(dialog.Model().index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Save(dialog, outDir + "/01-main.png");
  {
    const std::unique_ptr<QMenu> menu = dialog.Commands().BuildMenu();
    menu->popup(dialog.mapToGlobal(QPoint(400, 200)));
    QApplication::processEvents();
    QTest::qWait(100);
    menu->grab().save(outDir + "/02-menu.png");
  }
  CMp3Dialog mp3(app.settings(), &dialog);
  Save(mp3, outDir + "/03-mp3-encoder.png");
  EncoderSettings quality = app.settings();
  quality.oggMode = 1;
  COggDialog ogg(quality, &dialog);
  Save(ogg, outDir + "/04-ogg-encoder.png");
  COverwriteDialog prompt(QString::fromStdString(ExistingFileMessage((folder + "/tone.mp3").toStdString())),
                          std::chrono::seconds(1), std::chrono::milliseconds(0));
  Save(prompt, outDir + "/05-existing-file.png");
  CTagEditorDialog editor(dialog.Model().Row(0).filePath, &dialog);
  Save(editor, outDir + "/06-tag-editor.png");
  CBatchTagDialog batch(&dialog);
  FindControl<QCheckBox>(&batch, 1091)->click();
  Save(batch, outDir + "/07-batch-tags.png");
  CAboutDialog about(app.paths(), &dialog);
  Save(about, outDir + "/08-about.png");
  QMessageBox box(QMessageBox::Question, QStringLiteral("Quaverly"), QStringLiteral("确实要把选中的 1 个文件移到回收站吗?"),
                  QMessageBox::Yes | QMessageBox::No, &dialog);
  Save(box, outDir + "/09-message-box.png");
  QFileDialog picker(&dialog, QStringLiteral("选择目标文件夹"), folder);
  picker.setFileMode(QFileDialog::Directory);
  picker.setOption(QFileDialog::DontUseNativeDialog);
  Save(picker, outDir + "/10-folder-picker.png");
  // Last: the progress dialog of a WAV job over the ticked files.
  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatWav);
  return Shots(dialog, folder, outDir);
}

// CD mode: the disc's tracks with album texts from the CD player file, the
// drive node's menu, and a rip caught in the middle.
// The first drive's menu, open over the window.
void SaveDriveMenu(CMainDialog& dialog, const QString& path) {
  const std::unique_ptr<QMenu> menu = dialog.BuildDriveMenu(0);
  menu->popup(dialog.mapToGlobal(QPoint(120, 300)));
  QApplication::processEvents();
  QTest::qWait(100);
  menu->grab().save(path);
}

int CdShots(const std::filesystem::path& cue, const QString& outDir) {
  const test::TempDir root;
  const AppPaths paths = AppPaths::UnderRoot(root.path(), test::ProgramDir());
  std::filesystem::create_directories(paths.configDir);
  std::filesystem::create_directories(paths.tempDir);
  // A slow drive, so that the rip is still running when it is shown.
  test::WriteTextFile(paths.configDir / "Brondel.ini",
                      "[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=" + std::filesystem::absolute(cue).string() +
                          "\nSectorDelayUs=5000\n");
  CConverterApp app(paths, {});
  // Room for the drive's name in the tree.
  app.profile().SetInt("szMainDlg_cx", 1000);
  app.profile().SetInt("szMainDlg_cy", 640);
  app.profile().SetInt("rtSplitVer_left", 300);
  CMainDialog dialog(app, test::QuietServices());
  dialog.show();
  CFolderTree* tree = dialog.Tree();
  if (!WaitUntil([&] { return tree->DriveItem(0) != nullptr; }, 20000)) return 1;
  tree->setCurrentIndex(tree->DriveItem(0)->index());
  if (!WaitUntil([&] { return dialog.IsCdMode(); }, 20000)) return 1;

  // The album, as the CD player file would know it from an earlier lookup.
  cd::CDInfo album = *dialog.CdSide().Disc();
  album.artist = "王菲";
  album.title = "唱游";
  album.year = "1998";
  album.genre = "流行";
  const char* titles[] = {"红豆", "约定", "流年", "心经", "人间", "新房客", "只爱陌生人", "誓言"};
  for (int i = 0; i < album.trackCount && i < 8; ++i) album.tracks[i].title = titles[i];
  if (!cddb::WriteCDPlayerEntry(cddb::CddbSettings::Load(paths).cdPlayerFile, album)) return 1;
  tree->setCurrentIndex(tree->HomeItem()->index());
  tree->setCurrentIndex(tree->DriveItem(0)->index());
  if (!WaitUntil([&] { return dialog.IsCdMode() && dialog.Model().Row(0).texts[0] == "红豆"; }, 20000)) return 1;
  dialog.List()->selectionModel()->setCurrentIndex(dialog.Model().index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dialog.Model().SetChecked(3, false);
  Save(dialog, outDir + "/11-cd-mode.png");
  SaveDriveMenu(dialog, outDir + "/12-cd-drive-menu.png");

  auto* folders = FindControl<QComboBox>(&dialog, 1023);
  folders->insertItem(1, QString::fromStdString((root.path() / "music").string()));
  folders->setCurrentIndex(1);
  FindControl<QComboBox>(&dialog, 1019)->setCurrentIndex(kFormatMp3);
  dialog.Start();
  const auto extracting = [&] {
    CRipDialog* rip = dialog.RipDialog();
    return rip && rip->state().mode == rip::RipMode::kExtracting && rip->state().percent >= 30;
  };
  if (!WaitUntil(extracting, 60000)) return 1;
  CRipDialog* rip = dialog.RipDialog();
  QTest::qWait(900);  // one refresh of the display
  rip->grab().save(outDir + "/13-cd-rip.png");
  dialog.grab().save(outDir + "/14-cd-ripping.png");
  rip->reject();
  if (!WaitUntil([&] { return !dialog.CdSide().IsRipping() && !dialog.LastStatusLog().empty(); }, 60000)) return 1;
  QTest::qWait(300);
  Save(dialog, outDir + "/15-cd-after-rip.png");
  SaveDriveMenu(dialog, outDir + "/16-cd-drive-menu-after-rip.png");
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
    longest = std::max(longest, gap.restart());
  });
  clock.start();
  gap.start();
  tick.start();
  dialog.OnFolderSelected(folder);
  WaitUntil([&] { return !dialog.IsLoading(); });
  const qint64 listed = clock.elapsed();
  clock.restart();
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
  const CQtChineseTranslation qtChinese;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: gui_snapshot shots FOLDER OUTDIR | timing FOLDER | tags FILE OUTDIR | all FOLDER OUTDIR"
                 " | cd CUE OUTDIR\n");
    return 2;
  }
  if (std::string(argv[1]) == "cd" && argc >= 4) return CdShots(argv[2], argv[3]);
  const test::TempDir root;
  CConverterApp app(AppPaths::UnderRoot(root.path(), test::ProgramDir()), {});
  app.profile().SetInt("Progress", 1);
  CMainDialog dialog(app, test::QuietServices());
  const std::string mode = argv[1];
  if (mode == "shots" && argc >= 4) return Shots(dialog, argv[2], argv[3]);
  if (mode == "timing") return Timing(dialog, argv[2]);
  if (mode == "tags" && argc >= 4) return TagShots(argv[2], argv[3]);
  if (mode == "all" && argc >= 4) return AllShots(app, dialog, argv[2], argv[3]);
  return 2;
}
