#pragma once
#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cd/CdLayer.h"
#include "common/Result.h"
#include "ui/DesktopServices.h"
#include "ui/FolderLoader.h"
#include "ui/FolderWatcher.h"
#include "ui/ListCommands.h"
#include "ui/MediaListModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace quaverly {
class CConverterApp;
}
namespace quaverly::cd {
class CDInfo;
}
namespace quaverly::rip {
struct RipPlan;
}

namespace quaverly::ui {

class CCdCoverView;
class CCdSide;
class CFolderTree;
class CRipDialog;
class CSplitterBar;

// What the main window uses from the outside world; tests replace these.
struct MainDialogServices {
  MediaReader reader;            // default: ReadMediaFileInfo
  CompletionActions completion;  // default: the desktop's sound and power-off
  FileServices files;            // default: the desktop's applications and trash
  // Asks for an output folder, starting at `start`; empty when cancelled.
  std::function<QString(QWidget* owner, const QString& start)> pickFolder;  // default: a folder dialog
  cd::CdInitOptions cdDrives;  // default: the machine's /dev/sr* drives (and the virtual one)
};

// The program's only top-level window: folder tree, media file list,
// output options and Start.
class CMainDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CMainDialog(CConverterApp& app, MainDialogServices services = {}, QWidget* parent = nullptr);
  ~CMainDialog() override;

  // The folder shown (or being loaded) and the list, for the list commands.
  const std::string& CurrentFolder() const { return currentFolder_; }
  MediaListModel& Model() { return model_; }
  CFolderTree* Tree() const { return tree_; }
  QTreeView* List() const { return list_; }
  CListCommands& Commands() { return *commands_; }
  // How the list reads a file's information.
  const MediaReader& Reader() const { return services_.reader; }
  // From the loader's start until everything it read is in the list.
  bool IsLoading() const { return loading_; }

  // Lists `folder` in the background (with sub-folders when the box is ticked).
  // Listing the folder already shown is a refresh: ticks and sort order stay.
  void LoadFolder(const std::string& folder);
  // Lists the shown folder again, reading only files that changed unless
  // `rereadAll` (F5). Waits for a running load to end first.
  void RefreshFolder(bool rereadAll);
  // A folder chosen in the tree.
  void OnFolderSelected(const QString& path);
  // A drive node chosen in the tree: with an audio disc the list shows its
  // tracks (CD mode), otherwise it stays empty and the status says why.
  void OnDriveSelected(int drive);
  void Start();

  // The list shows the tracks of a disc.
  bool IsCdMode() const { return cdMode_; }
  // A drive node is chosen (with or without a disc): the rows are no files.
  bool ShowsCdDrive() const;
  CCdSide& CdSide() { return *cdSide_; }
  // The running rip's dialog, if any.
  CRipDialog* RipDialog() const;
  // The status log of the last rip, empty before the first.
  const std::filesystem::path& LastStatusLog() const { return lastStatusLog_; }
  QString StatusText() const;
  // The context menu of a drive node; each action carries its name as object name.
  std::unique_ptr<QMenu> BuildDriveMenu(int drive);

 signals:
  void CdModeChanged(bool cdMode);

 public slots:
  // Opens the "CD 选项" dialog (the button, and the drive node's menu).
  void OnCdOptions();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  struct Anchor {
    enum Kind { BottomStretch, BottomLeft, BottomRight, TopRight };
    QWidget* widget;
    Kind kind;
    QRect design;
  };

  void BuildControls();
  void CaptureLayout();
  void RestorePlacement();
  void SavePlacement() const;
  void Layout();
  void PlaceStatusLine();
  void LoadOutputFolders();
  void SaveOutputFolders() const;
  void ApplyFormatRule();
  void Browse();
  void More();
  void OnSubFoldersClicked();
  void OnFillStarted(const QString& folder);
  void OnRowsRead(const QList<MediaRow>& rows);
  void OnFillCompleted(const QString& folder);
  void OnPathEntered();
  void WatchShownFolders();
  void StartLoad(const std::string& folder, KnownRows known);
  void UpdateCheckCount(int checked, int total);
  void ShowAbout();
  void ShowHelp();
  void LeaveCdDrive();
  void SetCdMode(bool on);
  void SetStatusText(const QString& text);
  void OnDiscListed(int drive);
  void OnCdTextTyped(int row, int column, const QString& text);
  void OnDiscMissing(int drive, const QString& reason);
  void StartRip();
  void OpenRipDialog(int drive, rip::RipPlan&& plan);
  // The rip of `tracks` of the shown disc into `outputFolder` with the
  // current settings (empty folder: the ripping settings' own).
  ResultOf<rip::RipPlan> PlanShownDisc(const cd::CDInfo& disc, const std::set<int>& tracks,
                                       const std::filesystem::path& outputFolder);

  CConverterApp& app_;
  MainDialogServices services_;
  MediaListModel model_;
  CFolderLoader loader_;
  std::unique_ptr<CCdSide> cdSide_;
  bool cdMode_ = false;
  int rowsDrive_ = -1;  // the drive whose tracks the list holds
  QPointer<CRipDialog> ripDialog_;

  CFolderTree* tree_ = nullptr;
  QTreeView* list_ = nullptr;
  CCdCoverView* coverView_ = nullptr;  // beside the list while a disc's cover is shown
  CSplitterBar* splitterBar_ = nullptr;
  QLabel* listLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLabel* loadingLabel_ = nullptr;
  QLabel* cddbLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QCheckBox* subFolders_ = nullptr;
  QComboBox* outDir_ = nullptr;
  QComboBox* format_ = nullptr;
  QComboBox* bitrate_ = nullptr;
  QPushButton* more_ = nullptr;
  QPushButton* cdOptions_ = nullptr;
  // The shown disc's first audio track (CD mode sets it): the CD options'
  // naming example.
  QLineEdit* pathBar_ = nullptr;
  QCheckBox* keepSubFolders_ = nullptr;
  QCheckBox* replayGain_ = nullptr;
  std::unique_ptr<CListCommands> commands_;
  std::vector<Anchor> anchors_;
  QTimer blink_;
  bool loading_ = false;
  // Files written in place are read again too, once quiet.
  std::filesystem::path lastStatusLog_;
  CFolderWatcher listWatcher_{std::chrono::milliseconds(300), std::chrono::seconds(2), nullptr,
                              CFolderWatcher::Contents::kWatch};

  // The folder whose rows the list holds. A load of the same folder is a
  // refresh: its rows wait here and replace the list in one go.
  std::string shownFolder_;
  bool refreshing_ = false;
  QList<MediaRow> refreshRows_;
  bool refreshAfterLoad_ = false;

  std::string currentFolder_;
  // Files named on the command line, checked once their folder is listed.
  std::set<std::string> pendingChecks_;
  std::string pendingFolder_;

  int splitLeft_ = 186;
  int splitRight_ = 192;
  int bottomMargin_ = 0;
  QPoint lastPos_;
  QSize lastSize_;
};

}  // namespace quaverly::ui
