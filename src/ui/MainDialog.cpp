/*
 * Runs the main window: a folder and drive tree on the left, the media list on the right, and the
 * output choices and Start button below. Picking a folder starts the background loader, whose
 * signals fill the model; OnFillStarted decides between a fresh list and a refresh merged at the
 * end, by comparing the arriving folder with shownFolder_. Picking a CD drive clears that folder
 * state and hands over to cdSide_, whose signals fill the same model with tracks. While
 * ShowsCdDrive() holds, late loader signals are dropped, and Start leads to a rip plan and a
 * modeless rip dialog instead of the modal conversion dialog.
 */
#include "ui/MainDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <cmath>
#include <climits>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "app/ConverterApp.h"
#include "settings/EncoderSettings.h"
#include "cd/CdLayer.h"
#include "cd/DiscLayout.h"
#include "pipeline/Bitrates.h"
#include "pipeline/ConversionJob.h"
#include "rip/CdTrackExtractor.h"
#include "rip/RipPlan.h"
#include "rip/RipTask.h"
#include "tags/MediaInfoReader.h"
#include "ui/AboutDialog.h"
#include "ui/CdCoverView.h"
#include "ui/CdOptionsDialog.h"
#include "ui/CdSide.h"
#include "ui/CdTrackRows.h"
#include "ui/ControlIds.h"
#include "ui/DesktopOpener.h"
#include "ui/EncoderDialogs.h"
#include "ui/FolderTree.h"
#include "ui/JobsBox.h"
#include "ui/ProgressDialog.h"
#include "ui/RipDialog.h"
#include "ui/ScreenFit.h"
#include "ui/SplitterBar.h"

namespace quaverly::ui {
namespace {

// The designed client size; anchors keep their distances from its edges.
constexpr int kDesignWidth = 780;
constexpr int kDesignHeight = 560;
// 96 below the design height; CaptureLayout turns that distance into bottomMargin_, the strip that
// stays free for the output controls at any window height.
constexpr int kListBottom = 464;
// The path bar sits above the list; the list starts below it.
constexpr int kPathBarTop = 24;
constexpr int kPathBarHeight = 24;
// 24 + 24 + 4 = 52, which leaves a gap of 4 between the path bar and the list.
constexpr int kListTop = kPathBarTop + kPathBarHeight + 4;
// Stored under bMaximized for a maximized window. RestorePlacement tests just for non-zero, so
// another non-zero value restores the same way.
constexpr int kMaximizedStyle = 16777216;
constexpr const char* kLastFolderKey = "LastFolder";
constexpr const char* kSubFoldersKey = "bSearchSubFolders";

// The output list entry that means "write beside the source file". It is recognised by comparing
// the shown text, so the list must hold exactly this spelling.
const QString kSentinel = QString::fromUtf8(kSourceFolderSentinel);

// Fills in what the caller left unset and keeps what it did set, so a test can replace one service
// and get the real others. The files and cdDrives members pass through as given.
MainDialogServices WithDefaults(MainDialogServices services, const std::filesystem::path& programDir) {
  if (!services.reader) {
    // The codec modules of this program's own folder, as the application
    // object found it, read Ogg files.
    auto reader = std::make_shared<const MediaInfoReader>(programDir);
    // The lambda holds the reader by shared_ptr, so copies of the service, such as the one given
    // to the loader, use one reader and keep it alive.
    services.reader = [reader](const std::string& path, MediaFileInfo& info) { reader->Read(path, info); };
  }
  // Sound and shutdown are treated as a pair: the defaults come in just when both are unset. A
  // caller that sets one of them keeps the other empty.
  if (!services.completion.playSound && !services.completion.shutDown)
    services.completion = SystemCompletionActions(programDir);
  if (!services.pickFolder) {
    services.pickFolder = [](QWidget* owner, const QString& start) {
      // Only folders with a file-system path; anything else counts as cancel.
      const QUrl url = QFileDialog::getExistingDirectoryUrl(owner, QStringLiteral("选择目标文件夹"),
                                                            QUrl::fromLocalFile(start), QFileDialog::ShowDirsOnly,
                                                            {QStringLiteral("file")});
      // An empty string is the cancel signal that Browse checks for.
      return url.isLocalFile() ? url.toLocalFile() : QString();
    };
  }
  return services;
}

// A chosen folder enters the history at position 1, right after the source
// folder entry, unless an entry spells it exactly; that one is selected.
// Case-insensitive prefix matches do not count: they name other folders.
void SelectOrInsertFolder(QComboBox& list, const QString& folder) {
  int index = list.findText(folder, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    // Position 0 if the list is empty, since insertItem at 1 would lie past its end; otherwise 1,
    // which pushes older folders down.
    index = std::min(1, list.count());
    list.insertItem(index, folder);
  }
  // Changing the index also emits currentIndexChanged, which enables or disables the sub-folder
  // box for the new target.
  list.setCurrentIndex(index);
}

// Coordinates are those of the 780 x 560 design. An id of -1 means that the widget gets no control
// id and so cannot be found by FindControl.
template <class W>
W* Place(W* widget, int id, int x, int y, int w, int h) {
  if (id != -1) SetControlId(widget, id);
  widget->setGeometry(x, y, w, h);
  return widget;
}

}  // namespace

// The order of the steps matters. loader_ is built from services_.reader, so services_ must be
// declared before it in the class. The controls must exist before their anchors are captured, and
// the anchors before RestorePlacement lays the window out. Stored choices are put into the boxes
// before their change signals are connected, so that starting up does not write settings back. The
// loader and CD signals are connected before the first folder is loaded or the drives are looked
// for.
CMainDialog::CMainDialog(CConverterApp& app, MainDialogServices services, QWidget* parent)
    : QDialog(parent),
      app_(app),
      services_(WithDefaults(std::move(services), app.paths().programDir)),
      loader_(services_.reader) {
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Quaverly " QUAVERLY_VERSION));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quaverly.png")));
  setSizeGripEnabled(true);
  setMinimumSize(760, 530);
  cdSide_ = std::make_unique<CCdSide>(app_.paths(), services_.cdDrives, this);

  BuildControls();
  CaptureLayout();
  RestorePlacement();
  LoadOutputFolders();

  // The stored format doubles as the list index; a value outside the known formats falls back to
  // MP3 rather than leaving the box without a selection.
  format_->setCurrentIndex(app_.settings().outputFormat >= kFormatWav && app_.settings().outputFormat <= kLastFormat
                               ? app_.settings().outputFormat
                               : kFormatMp3);
  const int cbr = app_.settings().mp3Cbr;
  // An index the list does not have falls back to entry 8. No handler is connected yet, so this
  // does not touch the WMA rate.
  bitrate_->setCurrentIndex(cbr >= 0 && cbr < bitrate_->count() ? cbr : 8);
  commands_ = std::make_unique<CListCommands>(*this, list_, services_.files);
  // Called once by hand, because the index was set before the signal was connected.
  ApplyFormatRule();
  connect(format_, &QComboBox::currentIndexChanged, this, &CMainDialog::ApplyFormatRule);
  // One list serves two formats: a choice by the user sets both the MP3 and the WMA rate index.
  // More() blocks this handler when it should change the MP3 entry alone.
  connect(bitrate_, &QComboBox::currentIndexChanged, this, [this](int index) {
    app_.settings().mp3Cbr = static_cast<int8_t>(index);
    app_.settings().wmaBitrate = static_cast<int8_t>(index);
    app_.SaveSettings();
  });

  connect(&loader_, &CFolderLoader::loadStarted, this, [this] {
    loading_ = true;
    loadingLabel_->show();
    blink_.start();
  });
  connect(&loader_, &CFolderLoader::loadFinished, this, [this] {
    loading_ = false;
    blink_.stop();
    loadingLabel_->hide();
    // A refresh that was aborted leaves the list as it was.
    refreshing_ = false;
    refreshRows_.clear();
    // A refresh asked for during the load runs now. The flag is cleared first, because
    // RefreshFolder sets it again if the loader is still busy.
    if (refreshAfterLoad_) {
      refreshAfterLoad_ = false;
      RefreshFolder(false);
    }
  });
  connect(&loader_, &CFolderLoader::fillStarted, this, &CMainDialog::OnFillStarted);
  connect(&loader_, &CFolderLoader::rowsRead, this, &CMainDialog::OnRowsRead);
  // Passing false lets the loader take over rows it already knows, so one changed file does not
  // cause the whole folder to be read again.
  connect(&listWatcher_, &CFolderWatcher::foldersChanged, this, [this] { RefreshFolder(false); });
  connect(&loader_, &CFolderLoader::fillCompleted, this, &CMainDialog::OnFillCompleted);
  connect(&model_, &MediaListModel::checkCountChanged, this, &CMainDialog::UpdateCheckCount);
  blink_.setInterval(500);
  // Toggles every 500 ms, so the label is shown once a second; loadFinished stops the timer before
  // hiding it, or a later tick would bring it back.
  connect(&blink_, &QTimer::timeout, this, [this] { loadingLabel_->setVisible(!loadingLabel_->isVisible()); });

  connect(cdSide_.get(), &CCdSide::drivesFound, tree_, &CFolderTree::SetDrives);
  connect(cdSide_.get(), &CCdSide::discListed, this, &CMainDialog::OnDiscListed);
  connect(&model_, &MediaListModel::textTyped, this, &CMainDialog::OnCdTextTyped);
  connect(cdSide_.get(), &CCdSide::discMissing, this, &CMainDialog::OnDiscMissing);
  connect(cdSide_.get(), &CCdSide::lookupRunning, cddbLabel_, &QWidget::setVisible);
  connect(cdSide_.get(), &CCdSide::statusChanged, this, &CMainDialog::SetStatusText);
  connect(cdSide_.get(), &CCdSide::coverChanged, this, [this] {
    coverView_->SetImage(cdSide_->CoverImage());
    Layout();
  });

  tree_->Fill();
  const std::string lastFolder = app_.profile().GetString(kLastFolderKey, "");
  if (app_.HasCommandLineFiles() && !app_.CommandLineFiles().empty()) {
    const std::vector<std::string>& files = app_.CommandLineFiles();
    std::error_code ec;
    if (std::filesystem::is_directory(files.front(), ec)) {
      // A folder is opened itself, every file ticked.
      LoadFolder(files.front());
      tree_->SelectPath(QString::fromStdString(currentFolder_));
    } else {
      // With /m/a.mp3 and /m/b.mp3 on the command line, /m is loaded, and OnFillCompleted then
      // ticks by a test that holds for just these two paths. Files from a folder other than the
      // first one's are not in that list and have no effect.
      pendingChecks_ = std::set<std::string>(files.begin(), files.end());
      pendingFolder_ = std::filesystem::path(files.front()).parent_path().string();
      LoadFolder(pendingFolder_);
      tree_->SelectPath(QString::fromStdString(pendingFolder_));
    }
  } else if (std::error_code ec; !lastFolder.empty() && std::filesystem::is_directory(lastFolder, ec)) {
    // Must come before LoadFolder, since StartLoad reads the box. setChecked does not emit
    // clicked, so this does not start a load of its own.
    subFolders_->setChecked(app_.profile().GetInt(kSubFoldersKey, 0) != 0);
    LoadFolder(lastFolder);
    tree_->SelectPath(QString::fromStdString(currentFolder_));
  } else if (tree_->HomeItem()) {
    tree_->setCurrentIndex(tree_->HomeItem()->index());
  }
  // Last: the drives are looked for off the GUI thread.
  cdSide_->Init();
  cdSide_->WatchSettingsFile();
}

CMainDialog::~CMainDialog() {
  SavePlacement();
  app_.SaveSettings();
  // A rip still running is stopped and its worker joined before the CD
  // layer ends.
  if (ripDialog_) {
    // Deleting the dialog emits destroyed, whose handler writes to the tree, the status line and
    // cdSide_. Cutting the connection first keeps it from working on a window that is being taken
    // apart.
    disconnect(ripDialog_, nullptr, this, nullptr);
    delete ripDialog_;
  }
  cdSide_.reset();
}

// Creates the widgets at their design positions; Layout moves them later. CaptureLayout finds many
// of them by the ids given here and uses the result at once, so an id changed here must be changed
// there too. The order of creation is also the Tab order.
void CMainDialog::BuildControls() {
  const int W = kDesignWidth;
  Place(new QLabel(QStringLiteral("选择目录:"), this), -1, 6, 8, 170, 16);
  listLabel_ = Place(new QLabel(QStringLiteral("媒体文件列表:"), this), 1027, 192, 8, 100, 16);
  listLabel_->adjustSize();
  countLabel_ = Place(new QLabel(QStringLiteral("0"), this), 1094, 0, 8, 120, 16);
  loadingLabel_ = Place(new QLabel(QStringLiteral("正在载入! 请稍等..."), this), 1084, W - 290, 8, 160, 16);
  loadingLabel_->hide();
  cddbLabel_ = Place(new QLabel(QStringLiteral("正在读取 CDDB..."), this), 1095, W - 290, 8, 130, 16);
  cddbLabel_->hide();
  statusLabel_ = Place(new QLabel(this), -1, 300, 8, 200, 16);
  statusLabel_->setObjectName(QStringLiteral("statusLine"));
  // Texts such as the reasons passed on by the CD side are shown literally; with QLabel's
  // automatic format, a text that looks like markup would be rendered as such.
  statusLabel_->setTextFormat(Qt::PlainText);
  subFolders_ = Place(new QCheckBox(QStringLiteral("搜索子目录"), this), 1085, W - 116, 5, 110, 18);
  // Connected to clicked, not toggled: several methods untick the box themselves, and that must
  // not count as a request by the user to load again.
  connect(subFolders_, &QCheckBox::clicked, this, &CMainDialog::OnSubFoldersClicked);

  tree_ = Place(new CFolderTree(this), 1033, 6, 24, 180, kListBottom - 24);
  connect(tree_, &CFolderTree::folderSelected, this, &CMainDialog::OnFolderSelected);
  connect(tree_, &CFolderTree::driveSelected, this, &CMainDialog::OnDriveSelected);
  // exec returns once the menu is closed, and the unique_ptr then destroys it, so menus do not
  // pile up as children of the dialog.
  connect(tree_, &CFolderTree::driveMenuRequested, this, [this](int drive, const QPoint& at) {
    const std::unique_ptr<QMenu> menu = BuildDriveMenu(drive);
    menu->exec(at);
  });
  splitterBar_ = Place(new CSplitterBar(this), -1, splitLeft_, 24, CSplitterBar::kWidth, kListBottom - 24);
  // The bar reports its new left edge, and the right edge is kept one bar width further. Layout
  // may still reject the position if the list would become too narrow.
  connect(splitterBar_, &CSplitterBar::moved, this, [this](int left) {
    splitLeft_ = left;
    splitRight_ = left + CSplitterBar::kWidth;
    Layout();
  });

  pathBar_ = Place(new QLineEdit(this), -1, 192, kPathBarTop, W - 192 - 6, kPathBarHeight);
  pathBar_->setObjectName(QStringLiteral("pathBar"));
  pathBar_->setPlaceholderText(QStringLiteral("输入文件夹路径后按回车"));
  pathBar_->setToolTip(QStringLiteral("当前文件夹; 输入路径后按回车即可转到该文件夹"));
  auto* completer = new QCompleter(pathBar_);
  auto* folders = new QFileSystemModel(completer);
  // Folders alone, without "." and "..", since OnPathEntered accepts nothing but a directory.
  folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folders->setRootPath(QString());
  completer->setModel(folders);
  pathBar_->setCompleter(completer);
  // Enter in the bar goes to the folder; it must not reach the dialog's
  // default button, Start.
  pathBar_->installEventFilter(this);
  // While the completion list is open it takes Enter and hands it to the
  // bar directly, past the filter: the bar's own signal goes to the folder.
  connect(pathBar_, &QLineEdit::returnPressed, this, &CMainDialog::OnPathEntered);

  list_ = Place(new QTreeView(this), 1014, 192, kListTop, W - 192 - 6, kListBottom - kListTop);
  list_->setRootIsDecorated(false);
  // Lets the view measure one row instead of all of them, which counts in long lists; it requires
  // that rows have the same height.
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows cannot be edited until SetCdMode opens the list for typing album and track texts.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFrameShape(QFrame::Box);
  model_.SetRowIcon(QIcon(QStringLiteral(":/icons/audio-file.png")));
  model_.SetDataIcon(style()->standardIcon(QStyle::SP_FileIcon));
  list_->setModel(&model_);
  QHeaderView* header = list_->header();
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  for (std::size_t i = 0; i < model_.columns().size(); ++i)
    header->resizeSection(static_cast<int>(i), model_.columns()[i].width);
  // The model does the sorting and the header merely shows it. The direction is read after
  // SortByColumn, so the arrow matches the order just applied.
  connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
    model_.SortByColumn(column);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, model_.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  });

  coverView_ = new CCdCoverView(this);

  const int groupRight = W - 100;
  // The box is a mere frame: the controls seen inside it are its siblings, children of the dialog.
  // Lowering it keeps it behind them.
  Place(new QGroupBox(QStringLiteral("输出"), this), 1062, 6, 470, groupRight - 6, 84)->lower();
  Place(new QLabel(QStringLiteral("目标:"), this), 1058, 16, 496, 40, 20);
  // The width is what remains in the row: 680 - 60 - 60 - 134 - 124 = 302, so the list ends at 362
  // and the replay gain box begins at 368.
  outDir_ = Place(new QComboBox(this), 1023, 60, 494, groupRight - 60 - 60 - 134 - 124, 24);
  replayGain_ = Place(new QCheckBox(QStringLiteral("计算回放增益"), this), 1120, groupRight - 54 - 134 - 124, 497, 120, 18);
  replayGain_->setToolTip(QStringLiteral("为输出文件写入音轨与专辑的回放增益 (同一目标目录中的文件为一张专辑)"));
  // Set before toggled is connected, so showing the stored choice does not save it again.
  replayGain_->setChecked(app_.settings().replayGain != 0);
  connect(replayGain_, &QCheckBox::toggled, this, [this](bool on) {
    app_.settings().replayGain = on ? 1 : 0;
    app_.SaveSettings();
  });
  keepSubFolders_ = Place(new QCheckBox(QStringLiteral("保持子目录结构"), this), 1097, groupRight - 54 - 134, 497, 130, 18);
  keepSubFolders_->setToolTip(QStringLiteral("搜索子目录时, 在目标文件夹中按源文件的子目录结构存放输出文件"));
  // Beside the source files there is no separate target folder in which a sub-folder structure
  // could be rebuilt, so the box is greyed for that entry.
  connect(outDir_, &QComboBox::currentIndexChanged, this,
          [this] { keepSubFolders_->setEnabled(outDir_->currentText() != kSentinel); });
  auto* browse = Place(new QPushButton(QStringLiteral("..."), this), 1025, groupRight - 54, 494, 44, 24);
  // Push buttons in a QDialog are auto-default and would take over Enter when focused; this leaves
  // Enter to Start. The same holds for the other buttons below.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, &CMainDialog::Browse);
  Place(new QLabel(QStringLiteral("格式:"), this), 1060, 16, 526, 40, 20);
  // Left to right: format, "同时" (files at once), "CD 选项", bit rate.
  format_ = Place(new QComboBox(this), 1019, 60, 524, groupRight - 60 - 540, 24);
  Place(new QLabel(QStringLiteral("同时:"), this), kJobsLabelId, groupRight - 534, 526, 44, 20);
  Place(CreateJobsBox(this, app_), kJobsBoxId, groupRight - 488, 524, 76, 24);
  // The position in this list is the format number: currentIndex() is compared with the kFormat
  // constants, passed to FormatText and stored in the settings. The order here must follow those
  // constants.
  format_->addItems({"wav", "wma", "mp3", "ogg", "flac", "opus"});
  bitrate_ = Place(new QComboBox(this), 1026, groupRight - 280, 524, 150, 24);
  bitrate_->addItems(BitrateItemTexts());
  more_ = Place(new QPushButton(QStringLiteral("更多"), this), 1028, groupRight - 124, 524, 114, 24);
  more_->setAutoDefault(false);
  connect(more_, &QPushButton::clicked, this, &CMainDialog::More);
  cdOptions_ = Place(new QPushButton(QStringLiteral("CD 选项"), this), -1, groupRight - 404, 524, 114, 24);
  cdOptions_->setObjectName(QStringLiteral("cdOptions"));
  cdOptions_->setAutoDefault(false);
  cdOptions_->setEnabled(false);  // until a disc is shown
  connect(cdOptions_, &QPushButton::clicked, this, &CMainDialog::OnCdOptions);
  connect(this, &CMainDialog::CdModeChanged, cdOptions_, &QPushButton::setEnabled);

  auto* start = Place(new QPushButton(QStringLiteral("开始(&S)"), this), 1, W - 88, 474, 82, 24);
  start->setDefault(true);
  connect(start, &QPushButton::clicked, this, &CMainDialog::Start);
  auto* about = Place(new QPushButton(QStringLiteral("关于(&A)"), this), 1063, W - 88, 502, 82, 24);
  about->setAutoDefault(false);
  connect(about, &QPushButton::clicked, this, &CMainDialog::ShowAbout);
  auto* help = Place(new QPushButton(QStringLiteral("帮助(&H)"), this), 57670, W - 88, 530, 82, 24);
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, &CMainDialog::ShowHelp);
}

// Records where each anchored control stands in the design, from which Layout computes every later
// position. It must run before anything moves the controls, or the moved places would be taken for
// the design.
void CMainDialog::CaptureLayout() {
  auto add = [this](int id, Anchor::Kind kind) {
    QWidget* w = FindControl<QWidget>(this, id);
    anchors_.push_back({w, kind, w->geometry()});
  };
  for (int id : {1062, 1023, 1019}) add(id, Anchor::BottomStretch);
  for (int id : {1058, 1060}) add(id, Anchor::BottomLeft);
  for (int id : {1, 1063, 57670, 1025, 1028, 1026, 1097, kJobsLabelId, kJobsBoxId}) add(id, Anchor::BottomRight);
  anchors_.push_back({cdOptions_, Anchor::BottomRight, cdOptions_->geometry()});
  for (int id : {1085, 1084, 1095}) add(id, Anchor::TopRight);
  // 560 - 464 = 96.
  bottomMargin_ = kDesignHeight - kListBottom;
}

// Places everything for the present window size, always from the design geometry and never from
// the last position, so repeated calls do not drift.
void CMainDialog::Layout() {
  const int W = width();
  const int H = height();
  // The list side must keep at least 563 of the width, or the splitter returns to its default. At
  // the minimum width of 760 the limit is 197, which the default right edge of 192 still meets.
  if (W - 563 < splitRight_) {
    splitLeft_ = 186;
    splitRight_ = 192;
  }
  const int B = H - bottomMargin_;
  tree_->setGeometry(6, 24, splitLeft_ - 6, B - 24);
  splitterBar_->setGeometry(splitLeft_, 24, splitRight_ - splitLeft_, B - 24);
  pathBar_->setGeometry(splitRight_, kPathBarTop, W - splitRight_ - 6, kPathBarHeight);
  // A shown cover takes its side plus a gap of 6 from the list. isHidden is asked because
  // isVisible is false for any child while the dialog itself is not on screen, as in the
  // constructor.
  const int coverSpace = coverView_->isHidden() ? 0 : CCdCoverView::kSide + 6;
  list_->setGeometry(splitRight_, kListTop, W - splitRight_ - 6 - coverSpace, B - kListTop);
  coverView_->setGeometry(W - 6 - CCdCoverView::kSide, kListTop, CCdCoverView::kSide, CCdCoverView::kSide);
  listLabel_->move(splitRight_, 8);
  countLabel_->move(listLabel_->geometry().right() + 6, 8);

  for (const Anchor& a : anchors_) {
    const QRect& d = a.design;
    // Keeps the distance from the bottom and right edges. The Start button at 692, 474 in the
    // design goes to 1000 - 88 = 912 and 700 - 86 = 614 in a window of 1000 x 700.
    const int top = H - (kDesignHeight - d.top());
    const int left = W - (kDesignWidth - d.left());
    switch (a.kind) {
      case Anchor::BottomStretch:
        // QRect::right() is left + width - 1, hence the + 1. The output frame has left 6 and right
        // 679, so a window 1000 wide gives 1000 - 101 - 6 + 1 = 894, and the design width gives
        // back 674.
        a.widget->setGeometry(d.left(), top, W - (kDesignWidth - d.right()) - d.left() + 1, d.height());
        break;
      case Anchor::BottomLeft: a.widget->move(d.left(), top); break;
      case Anchor::BottomRight: a.widget->move(left, top); break;
      case Anchor::TopRight: a.widget->move(left, d.top()); break;
    }
  }
  // Comes after the loop, because the line is fitted between the count label and the loading
  // label, and both have just been moved.
  PlaceStatusLine();
  update();
}

// The status line fills the top row between the check count and the
// loading and CDDB labels.
void CMainDialog::PlaceStatusLine() {
  const int left = countLabel_->geometry().right() + 12;
  // In a narrow window the labels can meet; the width then stops at 0 instead of going negative.
  statusLabel_->setGeometry(left, 8, std::max(0, loadingLabel_->x() - 6 - left), 16);
}

void CMainDialog::RestorePlacement() {
  const UserProfile& p = app_.profile();
  lastSize_ = QSize(p.GetInt("szMainDlg_cx", kDesignWidth), p.GetInt("szMainDlg_cy", kDesignHeight));
  // A stored size below the minimum is raised to it, for width and height separately.
  resize(lastSize_.expandedTo(minimumSize()));
  const int x = p.GetInt("ptMainDlgPos_x", INT_MIN);
  const int y = p.GetInt("ptMainDlgPos_y", INT_MIN);
  // INT_MIN marks a position never stored. Negative values are valid, as on a screen to the left
  // of the main one, so they cannot serve as the mark.
  if (x != INT_MIN && y != INT_MIN) move(x, y);
  lastPos_ = pos();
  const int left = p.GetInt("rtSplitVer_left", splitLeft_);
  if (left > 0) {
    splitLeft_ = left;
    splitRight_ = left + CSplitterBar::kWidth;
  }
  // Done after the size and position are set, so that leaving the maximized state has a normal
  // geometry to return to.
  if (p.GetInt("bMaximized", 0) != 0) setWindowState(windowState() | Qt::WindowMaximized);
  Layout();
}

// Writes lastSize_ and lastPos_ rather than the current geometry, because a maximized window would
// otherwise store the screen's size as its normal one.
void CMainDialog::SavePlacement() const {
  const UserProfile& p = app_.profile();
  // The folder listed last, to open again at the next start (not a drive).
  if (!ShowsCdDrive() && !shownFolder_.empty()) {
    p.SetString(kLastFolderKey, shownFolder_);
    p.SetInt(kSubFoldersKey, subFolders_->isChecked() ? 1 : 0);
  }
  // Of the four splitter values RestorePlacement reads back the left one and derives the right
  // edge from it.
  p.SetInt("rtSplitVer_left", splitLeft_);
  p.SetInt("rtSplitVer_top", 24);
  p.SetInt("rtSplitVer_right", splitRight_);
  p.SetInt("rtSplitVer_bottom", height() - bottomMargin_);
  p.SetInt("ptMainDlgPos_x", lastPos_.x());
  p.SetInt("ptMainDlgPos_y", lastPos_.y());
  p.SetInt("szMainDlg_cx", lastSize_.width());
  p.SetInt("szMainDlg_cy", lastSize_.height());
  p.SetInt("bMaximized", isMaximized() ? kMaximizedStyle : 0);
}

// Returning true ends the key press here, so it reaches neither the line edit nor the dialog's
// default button.
bool CMainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pathBar_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OnPathEntered();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CMainDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!isMaximized()) lastSize_ = size();
  // The tree keeps its share of the width: a wider window shows whole drive names.
  const int oldWidth = event->oldSize().width();
  // An event without a former width is skipped, which leaves the restored splitter position
  // unscaled. Otherwise it grows in proportion: 186 at width 780 becomes 279 at 1170. It is never
  // less than 60, and Layout still checks the upper limit.
  if (oldWidth > 0 && oldWidth != width()) {
    splitLeft_ = std::max(60, static_cast<int>(std::lround(double(splitLeft_) * width() / oldWidth)));
    splitRight_ = splitLeft_ + CSplitterBar::kWidth;
  }
  Layout();
}

void CMainDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (!isMaximized() && !isMinimized()) lastPos_ = pos();
}

void CMainDialog::LoadOutputFolders() {
  const UserProfile& p = app_.profile();
  const QString selected = QString::fromStdString(p.GetString("OutDir", kSourceFolderSentinel));
  for (int k = 1; k <= 5; ++k) {
    const std::string key = "OutputDir" + std::to_string(k);
    const QString value = QString::fromStdString(p.GetString(key, k == 1 ? kSourceFolderSentinel : ""));
    // Empty slots leave no gap: with slots 1 and 3 filled, the third value goes to min(2, 1) = 1.
    // Slot 1 defaults to the source folder entry.
    if (!value.isEmpty()) outDir_->insertItem(std::min(k - 1, outDir_->count()), value);
  }
  if (outDir_->count() == 0) outDir_->addItem(kSentinel);
  // The entry spelled exactly like the stored one wins over an entry that
  // merely begins with it.
  int index = outDir_->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) index = outDir_->findText(selected, Qt::MatchStartsWith);
  // A stored folder that matches no entry selects the first one.
  outDir_->setCurrentIndex(std::max(index, 0));
  keepSubFolders_->setChecked(p.GetInt("bKeepSubFolders", 0) != 0);
  // Set directly as well, since setCurrentIndex emits nothing when that entry was already current.
  keepSubFolders_->setEnabled(outDir_->currentText() != kSentinel);
}

void CMainDialog::SaveOutputFolders() const {
  const UserProfile& p = app_.profile();
  p.SetString("OutDir", outDir_->currentText().toStdString());
  p.SetInt("bKeepSubFolders", keepSubFolders_->isChecked() ? 1 : 0);
  // Keeps the first five entries in list order. New folders enter at position 1, so it is the
  // older ones at the end that are dropped.
  for (int i = 0; i < std::min(outDir_->count(), 5); ++i)
    p.SetString("OutputDir" + std::to_string(i + 1), outDir_->itemText(i).toStdString());
}

// Decides which controls matter for the chosen format. WAV enables neither, WMA the rate list
// alone, and MP3 both.
void CMainDialog::ApplyFormatRule() {
  const int format = format_->currentIndex();
  // Ogg takes its rates or quality from its own dialog: this list would change nothing.
  bitrate_->setEnabled(format == kFormatWma || format == kFormatMp3);
  more_->setEnabled(format == kFormatMp3 || format == kFormatOgg || format == kFormatFlac || format == kFormatOpus);
}

void CMainDialog::Browse() {
  const QString current = outDir_->currentText();
  // The dialog opens in the current target if that is a real folder; for the source folder entry,
  // which is no path, it gets no start folder.
  const QString chosen = services_.pickFolder(this, QFileInfo(current).isDir() ? current : QString());
  if (!chosen.isEmpty()) SelectOrInsertFolder(*outDir_, chosen);
}

void CMainDialog::More() {
  // A reference into the application: assigning Result() changes the live settings, and
  // SaveSettings then writes them. Cancelling returns before either happens.
  EncoderSettings& settings = app_.settings();
  if (format_->currentIndex() == kFormatMp3) {
    CMp3Dialog dialog(settings, this);
    if (dialog.exec() != QDialog::Accepted) return;
    settings = dialog.Result(settings);
    app_.SaveSettings();
    // Shows the MP3 rate only; the WMA rate keeps its own value.
    const QSignalBlocker quiet(bitrate_);
    if (settings.mp3Cbr >= 0 && settings.mp3Cbr < bitrate_->count()) bitrate_->setCurrentIndex(settings.mp3Cbr);
  } else if (format_->currentIndex() == kFormatOgg) {
    COggDialog dialog(settings, this);
    if (dialog.exec() != QDialog::Accepted) return;
    settings = dialog.Result(settings);
    app_.SaveSettings();
  } else if (format_->currentIndex() == kFormatFlac) {
    CFlacDialog dialog(settings, this);
    if (dialog.exec() != QDialog::Accepted) return;
    settings = dialog.Result(settings);
    app_.SaveSettings();
  } else if (format_->currentIndex() == kFormatOpus) {
    COpusDialog dialog(settings, this);
    if (dialog.exec() != QDialog::Accepted) return;
    settings = dialog.Result(settings);
    app_.SaveSettings();
  }
}

// Trailing slashes are removed because folders are compared as plain strings later: "/music/" and
// "/music" would count as two folders, and a refresh would become a fresh list. "/" itself stays.
void CMainDialog::LoadFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  StartLoad(path, {});
}

// currentFolder_ is the folder asked for; shownFolder_, the one in the list, follows once the fill
// starts. The two can differ in between. Rows passed in known spare the loader from reading
// unchanged files; an empty value means that all are read.
void CMainDialog::StartLoad(const std::string& folder, KnownRows known) {
  currentFolder_ = folder;
  pathBar_->setText(QString::fromStdString(folder));
  loader_.Start(folder, subFolders_->isChecked(), std::move(known));
}

void CMainDialog::RefreshFolder(bool rereadAll) {
  if (ShowsCdDrive()) {
    // F5 reads the disc again; the folder watcher has nothing to say here.
    if (rereadAll) cdSide_->ShowDrive(cdSide_->ShownDrive(), true);
    return;
  }
  if (currentFolder_.empty()) return;
  if (loader_.IsRunning()) {
    // A flag rather than a counter: however many changes arrive during a load, one refresh after
    // it covers them.
    refreshAfterLoad_ = true;
    return;
  }
  KnownRows known;
  // Known rows are useful only if the list shows this very folder. After an aborted load it may
  // still show another one.
  if (!rereadAll && currentFolder_ == shownFolder_) {
    auto rows = std::make_shared<std::unordered_map<std::string, MediaRow>>();
    // Copies the rows, keyed by path, so the loader works on its own data and the model may change
    // meanwhile.
    for (int i = 0; i < model_.rowCount(); ++i) rows->emplace(model_.Row(i).filePath, model_.Row(i));
    known = std::move(rows);
  }
  StartLoad(currentFolder_, std::move(known));
}

void CMainDialog::OnFillStarted(const QString& folder) {
  if (ShowsCdDrive()) return;  // a load that was running when a drive was chosen
  const std::string path = folder.toStdString();
  refreshRows_.clear();
  // The same folder again means a refresh: the rows are gathered aside and merged in
  // OnFillCompleted, so the list does not go empty and ticks and selection have something to carry
  // over from.
  refreshing_ = !shownFolder_.empty() && path == shownFolder_;
  if (refreshing_) return;
  // Another folder: a fresh list, unsorted, everything ticked.
  shownFolder_ = path;
  // Nothing is watched while the new folder fills; OnFillCompleted sets the watch once the rows,
  // and with them the sub-folders, are known.
  listWatcher_.Watch({});
  model_.Clear();
  list_->header()->setSortIndicatorShown(false);
}

void CMainDialog::OnRowsRead(const QList<MediaRow>& rows) {
  if (ShowsCdDrive()) return;
  if (refreshing_)
    refreshRows_ += rows;
  else
    model_.Append(rows);
}

void CMainDialog::WatchShownFolders() {
  // The shown folder, and with sub-folders those that hold listed files.
  constexpr int kMostFolders = 256;
  QStringList folders{QString::fromStdString(shownFolder_)};
  if (subFolders_->isChecked()) {
    // Stops at 256 folders, the shown one included, which bounds both the number of watches and
    // the linear search in contains.
    for (int i = 0; i < model_.rowCount() && folders.size() < kMostFolders; ++i) {
      const QString parent =
          QString::fromStdString(std::filesystem::path(model_.Row(i).filePath).parent_path().string());
      if (!folders.contains(parent)) folders << parent;
    }
  }
  listWatcher_.Watch(folders);
}

void CMainDialog::OnPathEntered() {
  const QString text = pathBar_->text().trimmed();
  // "~/Music" becomes the home folder plus "/Music". cleanPath also resolves ".." and drops a
  // trailing slash, so the result compares equal to paths from elsewhere. Empty input stays empty
  // and is refused below.
  const QString path = QDir::cleanPath(text.startsWith('~') ? QDir::homePath() + text.mid(1) : text);
  if (path.isEmpty() || !QFileInfo(path).isDir()) {
    QMessageBox::warning(this, QStringLiteral("Quaverly"), QStringLiteral("找不到文件夹“%1”。").arg(text));
    pathBar_->setText(QString::fromStdString(currentFolder_));
    return;
  }
  tree_->SelectPath(path);
  OnFolderSelected(path);
}

void CMainDialog::OnFolderSelected(const QString& path) {
  // Must come before the load: as long as a drive is shown, OnFillStarted and OnRowsRead discard
  // what the loader delivers.
  if (ShowsCdDrive()) LeaveCdDrive();
  // Either way the box is cleared: a running load is aborted and the loader
  // then lists this folder, otherwise it is listed at once.
  subFolders_->setChecked(false);
  // Ticks wanted for command-line files end with the first choice of a folder by the user.
  pendingChecks_.clear();
  LoadFolder(path.toStdString());
}

void CMainDialog::OnSubFoldersClicked() {
  std::string selected = tree_->SelectedPath().toStdString();
  if (selected.empty()) selected = currentFolder_;
  // If the loader accepts the redirection, it goes on to the selected folder by itself, so no load
  // is started here and the box is cleared. Otherwise the current folder is read again with the
  // box as the user left it.
  if (loader_.Redirect(selected)) {
    subFolders_->setChecked(false);
    currentFolder_ = selected;
    pendingChecks_.clear();
    return;
  }
  LoadFolder(currentFolder_);
}

void CMainDialog::OnFillCompleted(const QString& folder) {
  if (ShowsCdDrive()) return;
  if (refreshing_) {
    // The same files stay selected and the view where it was.
    std::set<std::string> selected;
    // Remembered by path, because row numbers change when files appear, vanish or are sorted in by
    // the refresh.
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
      selected.insert(model_.Row(index.row()).filePath);
    const int scroll = list_->verticalScrollBar()->value();
    model_.Refresh(std::move(refreshRows_));
    // The list has been moved from; clearing it gives it a defined empty state for the next
    // refresh.
    refreshRows_.clear();
    refreshing_ = false;
    // Collected first and applied in one call, so the view reports one selection change instead of
    // one for each row.
    QItemSelection selection;
    for (int i = 0; i < model_.rowCount(); ++i)
      if (selected.count(model_.Row(i).filePath)) selection.select(model_.index(i, 0), model_.index(i, kPathColumn));
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->verticalScrollBar()->setValue(scroll);
  }
  WatchShownFolders();
  UpdateCheckCount(model_.CheckedCount(), model_.rowCount());
  // The command-line ticks belong to one folder and are used once, after the whole list is in;
  // rows arriving later would be missed by an earlier call.
  if (pendingChecks_.empty() || folder.toStdString() != pendingFolder_) return;
  model_.SetCheckedWhere([this](const MediaRow& row) { return pendingChecks_.count(row.filePath) != 0; });
  pendingChecks_.clear();
}

void CMainDialog::UpdateCheckCount(int checked, int total) {
  countLabel_->setText(QString::asprintf("(%d/%d)", checked, total));
  countLabel_->adjustSize();
  // The count label may have changed its width, for example from (9/12) to (10/12), and the status
  // line begins right after it.
  PlaceStatusLine();
}

void CMainDialog::Start() {
  if (ShowsCdDrive()) {
    StartRip();
    return;
  }
  const QString outText = outDir_->currentText();
  const int format = format_->currentIndex();
  app_.settings().outputFormat = format;
  // Stored before the check for ticked files, so the chosen target is kept even if nothing is
  // converted.
  SaveOutputFolders();

  JobInput input;
  input.sameFolder = outText == kSentinel;
  if (!input.sameFolder) input.outputFolder = outText.toStdString();
  // Sub-folders are counted from the folder in the list, not from currentFolder_, since the source
  // paths come from the rows shown.
  if (!input.sameFolder && keepSubFolders_->isChecked()) input.keepSubFoldersBelow = shownFolder_;
  for (int i = 0; i < model_.rowCount(); ++i)
    if (model_.Row(i).checked) input.sources.push_back(model_.Row(i).filePath);
  if (input.sources.empty()) {
    QMessageBox::information(this, QStringLiteral("Quaverly"), QStringLiteral("请在开始转换前先选择文件!"));
    return;
  }
  input.extension = FormatText(format);
  CProgressDialog progress(std::move(input), app_, services_.completion, this);
  // Modal: the main window takes no input until the dialog closes, so the list cannot change under
  // a running conversion from here.
  progress.exec();
}

// The null check covers the end of the destructor, where cdSide_ is already gone. A negative drive
// number means that none is shown.
bool CMainDialog::ShowsCdDrive() const { return cdSide_ && cdSide_->ShownDrive() >= 0; }

CRipDialog* CMainDialog::RipDialog() const { return ripDialog_; }

QString CMainDialog::StatusText() const { return statusLabel_->text(); }

void CMainDialog::SetStatusText(const QString& text) {
  statusLabel_->setText(text);
  // The label is cut to the room between its neighbours; the tooltip holds the full text.
  statusLabel_->setToolTip(text);
}

void CMainDialog::SetCdMode(bool on) {
  // CdModeChanged is emitted on real changes alone, so callers may set the mode without asking for
  // the present one.
  if (cdMode_ == on) return;
  cdMode_ = on;
  // In CD mode the album and track texts are the user's to type.
  model_.SetTypableColumns(on ? std::vector<int>(std::begin(kCdTypableColumns), std::end(kCdTypableColumns))
                              : std::vector<int>());
  list_->setEditTriggers(on ? QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked |
                                                               QAbstractItemView::EditKeyPressed)
                            : QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
  emit CdModeChanged(on);
}

void CMainDialog::OnDriveSelected(int drive) {
  // The drive's tracks replace whatever the list showed; a folder load still
  // running hands over nothing more.
  subFolders_->setChecked(false);
  subFolders_->setEnabled(false);
  pendingChecks_.clear();
  listWatcher_.Watch({});
  shownFolder_.clear();
  refreshing_ = false;
  refreshRows_.clear();
  currentFolder_.clear();
  SetCdMode(false);
  model_.Clear();
  // No rows belong to a drive yet, so the next OnDiscListed builds a fresh list instead of
  // carrying over ticks.
  rowsDrive_ = -1;
  list_->header()->setSortIndicatorShown(false);
  UpdateCheckCount(0, 0);
  const QStringList& names = cdSide_->DriveNames();
  pathBar_->setText(drive >= 0 && drive < names.size() ? names[drive] : QString());
  // Comes last, so that whatever the CD side reports back meets an emptied list and not the old
  // folder's rows.
  cdSide_->ShowDrive(drive);
}

// Takes back what OnDriveSelected set up and leaves an empty list with the sub-folder box usable
// again; the caller then loads a folder.
void CMainDialog::LeaveCdDrive() {
  cdSide_->Leave();
  SetCdMode(false);
  model_.Clear();
  rowsDrive_ = -1;
  UpdateCheckCount(0, 0);
  SetStatusText(QString());
  subFolders_->setEnabled(true);
}

void CMainDialog::OnDiscListed(int drive) {
  const cd::CDInfo* disc = cdSide_->Disc();
  if (!disc) return;
  const QStringList& names = cdSide_->DriveNames();
  // The prefix for the row paths. Drive 2 without a known name gives "2/".
  const QString root = (drive < names.size() ? names[drive] : QString::number(drive)) + '/';
  QList<MediaRow> rows = CdTrackRows(*disc, root, cdSide_->HiddenTrackSectors());
  if (rowsDrive_ == drive) {
    // The same drive again (album texts from the server, F5, after a rip):
    // each track keeps its tick, the order and the selection stay.
    std::set<int> selected;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
      selected.insert(model_.Row(index.row()).trackNumber);
    model_.Refresh(std::move(rows));
    QItemSelection selection;
    for (int i = 0; i < model_.rowCount(); ++i)
      if (selected.count(model_.Row(i).trackNumber)) selection.select(model_.index(i, 0), model_.index(i, kPathColumn));
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    model_.Clear();
    list_->header()->setSortIndicatorShown(false);
    model_.Append(rows);
    rowsDrive_ = drive;
  }
  UpdateCheckCount(model_.CheckedCount(), model_.rowCount());
  SetCdMode(true);
}

void CMainDialog::OnCdTextTyped(int row, int column, const QString& text) {
  if (!cdMode_ || row < 0 || row >= model_.rowCount()) return;
  // An empty name means that the column holds no text of the album, so there is nothing to store.
  const std::string name = CdTextName(column, model_.Row(row).trackNumber, cdSide_->Disc());
  if (name.empty()) return;
  // Queued: the list's editor is still closing when this is reported.
  QMetaObject::invokeMethod(
      this, [this, name, value = text.toStdString()] { cdSide_->TypeAlbumText(name, value); }, Qt::QueuedConnection);
}

void CMainDialog::OnDiscMissing(int, const QString& reason) {
  model_.Clear();
  // Without this, the next disc in the same drive would pass for the old one and take over its
  // ticks by track number.
  rowsDrive_ = -1;
  UpdateCheckCount(0, 0);
  SetCdMode(false);
  SetStatusText(reason);
}

void CMainDialog::StartRip() {
  // One rip at a time, refused before anything is stored: the running one
  // keeps its own copy of every setting anyway.
  if (cdSide_->IsRipping()) {
    QMessageBox::information(this, QStringLiteral("Quaverly"),
                             QStringLiteral("正在抓取音轨。一次只能进行一个抓取，请等当前的抓取结束后再开始。"));
    return;
  }
  const QString outText = outDir_->currentText();
  const int format = format_->currentIndex();
  app_.settings().outputFormat = format;
  SaveOutputFolders();
  // Tracks on a disc have no source folder that could be written to, so a real target is needed.
  if (outText == kSentinel) {
    QMessageBox::information(this, QStringLiteral("Quaverly"),
                             QStringLiteral("输出目录不能与“来源目录”相同，请选择其他目录!"));
    return;
  }
  // Tracks by number, not by row: the list may be sorted. Every row of CD
  // mode is a track, the hidden track 0 included.
  std::set<int> ticked;
  for (int i = 0; cdMode_ && i < model_.rowCount(); ++i)
    if (model_.Row(i).checked) ticked.insert(model_.Row(i).trackNumber);
  rip::RipPlan plan;
  std::string release;
  if (const cd::CDInfo* disc = cdSide_->Disc(); disc && cdMode_) {
    ResultOf<rip::RipPlan> planned = PlanShownDisc(*disc, ticked, outText.toStdString());
    if (!planned) {
      QMessageBox::warning(this, QStringLiteral("Quaverly"), QString::fromStdString(planned.text()));
      return;
    }
    plan = std::move(*planned);
    release = disc->musicBrainzReleaseId;
  }
  // Empty if no disc is listed, if nothing is ticked, or if planning left no track to rip.
  if (plan.tasks.empty()) {
    QMessageBox::information(this, QStringLiteral("Quaverly"), QStringLiteral("Brondel"));
    return;
  }
  // Fewer tasks than ticks means that tracks were left out: with 12 ticked and 11 planned, one was
  // a data track.
  if (plan.tasks.size() < ticked.size()) SetStatusText(QStringLiteral("数据轨道不抓取。"));
  const int drive = cdSide_->ShownDrive();
  tree_->SetDriveRipping(drive, true);
  // Shared, so that the two nested callbacks can be copied without copying the plan. The inner one
  // moves the contents out and must therefore run just once.
  auto shared = std::make_shared<rip::RipPlan>(std::move(plan));
  cdSide_->BeginRip(drive, [this, drive, shared, release] {
    // The cover the window fetched for the disc, once its fetch has ended.
    cdSide_->WhenCoverFetched(release, [this, drive, shared](std::shared_ptr<const CoverArt> cover) {
      for (rip::RipTask& task : shared->tasks) task.cover = cover;
      OpenRipDialog(drive, std::move(*shared));
    });
  });
}

// Used for the rip and for the example in the CD options, so both derive names from the same
// facts. Failure comes back as a result with a text; this method shows nothing itself.
ResultOf<rip::RipPlan> CMainDialog::PlanShownDisc(const cd::CDInfo& disc, const std::set<int>& tracks,
                                                  const std::filesystem::path& outputFolder) {
  rip::RipRequest request;
  request.paths = app_.paths();
  request.outputFolder = outputFolder;
  request.outputSettings = app_.settings();
  // What the CD worker read of the drive and the disc with it.
  request.hiddenTrackSectors = cdSide_->HiddenTrackSectors();
  request.layout = cdSide_->Layout();
  request.drive = cdSide_->ShownDriveFacts();
  return rip::PlanRip(disc, tracks, request, {});
}

void CMainDialog::OpenRipDialog(int drive, rip::RipPlan&& plan) {
  auto* dialog = new CRipDialog(std::move(plan.tasks), std::move(plan.settings),
                                std::make_unique<rip::CdTrackExtractor>(drive), services_.completion, this);
  ripDialog_ = dialog;
  // The path is copied while the job still exists, because the drive menu offers the log after the
  // dialog is gone.
  connect(dialog, &CRipDialog::ripFinished, this, [this, dialog] {
    if (const rip::RipStatusLog* log = dialog->job().statusLog()) lastStatusLog_ = log->path();
  });
  // Destroyed only after its worker has been joined: the CD layer is free again.
  connect(dialog, &QObject::destroyed, this, [this, drive] {
    tree_->SetDriveRipping(drive, false);
    cdSide_->EndRip();
    std::error_code ec;
    if (!lastStatusLog_.empty() && std::filesystem::exists(lastStatusLog_, ec))
      SetStatusText(QStringLiteral("抓取结束。可从光驱菜单“打开日志”。"));
  });
  dialog->adjustSize();
  // Centres the dialog on the window; this needs the final size, hence adjustSize first.
  // KeepOnScreen then corrects a position that falls off the screen.
  dialog->move(geometry().center() - dialog->rect().center());
  KeepOnScreen(dialog);
  // Shown without blocking, so the main window stays usable during a rip. That is why StartRip has
  // to refuse a second one.
  dialog->show();
}

std::unique_ptr<QMenu> CMainDialog::BuildDriveMenu(int drive) {
  auto menu = std::make_unique<QMenu>(this);
  // The menu can be opened on a drive other than the one shown. Lookup and re-reading act on the
  // shown drive, so they are enabled only if the two are the same.
  const bool shown = cdSide_->ShownDrive() == drive;
  QAction* lookUp = menu->addAction(QStringLiteral("从 CDDB 读取专辑信息"));
  lookUp->setObjectName(QStringLiteral("lookUp"));
  lookUp->setEnabled(shown && cdMode_ && !cdSide_->IsLookingUp());
  connect(lookUp, &QAction::triggered, this, [this] { cdSide_->LookUp(); });
  QAction* reread = menu->addAction(QStringLiteral("刷新(&R)"));
  reread->setObjectName(QStringLiteral("reread"));
  reread->setEnabled(shown && !cdSide_->IsRipping());
  connect(reread, &QAction::triggered, this, [this] { RefreshFolder(true); });
  QAction* openLog = menu->addAction(QStringLiteral("打开日志"));
  openLog->setObjectName(QStringLiteral("openLog"));
  std::error_code ec;
  // Checked each time the menu is built, since the log may have been deleted since the rip. The
  // error code version does not throw if the path cannot be read.
  openLog->setEnabled(!lastStatusLog_.empty() && std::filesystem::exists(lastStatusLog_, ec));
  connect(openLog, &QAction::triggered, this, [this] { services_.files.open(lastStatusLog_.string()); });
  QAction* eject = menu->addAction(QStringLiteral("弹出光盘"));
  eject->setObjectName(QStringLiteral("eject"));
  connect(eject, &QAction::triggered, this, [this, drive] {
    // The entry stays enabled during a rip; a refusal is explained in a message instead.
    if (!cdSide_->Eject(drive))
      QMessageBox::information(this, QStringLiteral("Quaverly"),
                               QStringLiteral("正在抓取音轨，抓取结束后才能弹出光盘。"));
  });
  menu->addSeparator();
  QAction* options = menu->addAction(QStringLiteral("CD 选项..."));
  options->setObjectName(QStringLiteral("cdOptions"));
  connect(options, &QAction::triggered, this, &CMainDialog::OnCdOptions);
  return menu;
}

void CMainDialog::OnCdOptions() {
  CdOptionsContext context;
  context.paths = app_.paths();
  const int drive = cdSide_->ShownDrive();
  context.driveName = cdSide_->DriveSection(drive);
  if (outDir_->currentText() != kSentinel) context.outputFolder = outDir_->currentText().toStdString();
  context.extension = FormatText(format_->currentIndex());
  // The example names the shown disc's first audio track as a rip would.
  if (const cd::CDInfo* disc = cdSide_->Disc(); disc && cdMode_) {
    std::set<int> tracks;
    for (int i = 0; i < model_.rowCount(); ++i)
      if (model_.Row(i).trackNumber > 0) tracks.insert(model_.Row(i).trackNumber);
    // A failed plan is passed over without a message: the dialog then opens without a track for
    // its example.
    if (ResultOf<rip::RipPlan> plan = PlanShownDisc(*disc, tracks, context.outputFolder); plan && !plan->tasks.empty())
      context.firstTrack = rip::NameValuesOf(plan->tasks.front());
  }
  // The CD layer is only touched on its own worker, and not under a running rip.
  context.reloadCdLayer = [this](const std::filesystem::path& ini) { cdSide_->ReloadSettings(ini); };
  CCdOptionsDialog dialog(std::move(context), this);
  dialog.exec();
}

void CMainDialog::ShowAbout() {
  CAboutDialog about(app_.paths(), this);
  about.exec();
}

void CMainDialog::ShowHelp() {
  const auto page = app_.paths().programDir / "help" / "quick_start.html";
  OpenWithDesktop(QString::fromStdString(page.string()), this);
}

}  // namespace quaverly::ui
