/*
 * Carries out the media list's commands, whether they come from the context menu, a key or a
 * double click. All but the space key end in Run, which drops what doesn't apply to CD tracks and
 * calls the method for the rest. Commands on the selection take its rows in list order; file work
 * goes through services_, the clipboard or TransferFiles, with a question to the user before files
 * are deleted or when a name is already taken. Delete and Paste finish with Reload so that the
 * list follows the folder.
 */
#include "ui/ListCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "files/FileTransfer.h"
#include "ui/DesktopOpener.h"
#include "ui/FileClipboard.h"
#include "ui/ListColumns.h"
#include "ui/MainDialog.h"
#include "ui/TagCommands.h"

namespace quaverly::ui {
namespace {

using files::Conflict;
using files::ConflictChoice;
using files::TransferMode;
using files::TransferResult;

// Paths are raw bytes; this decodes them for display and for Qt calls that take a QString.
QString Local(const std::string& path) { return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())); }

QString NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return Local(slash == std::string::npos ? path : path.substr(slash + 1));
}

// A few lines of a long list are enough to tell what went wrong.
QString ListText(const std::vector<std::string>& lines) {
  constexpr std::size_t kShown = 10;
  QStringList shown;
  for (std::size_t i = 0; i < std::min(lines.size(), kShown); ++i) shown << Local(lines[i]);
  if (lines.size() > kShown) shown << QStringLiteral("……");
  return shown.join('\n');
}

// The wait cursor while files are copied; an arrow again while a question waits.
class OverrideCursor {
 public:
  // Qt keeps override cursors on a stack, so the arrow AskAboutConflict sets lies over Paste's
  // wait cursor, which comes back when the arrow is dropped.
  explicit OverrideCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
  ~OverrideCursor() { QApplication::restoreOverrideCursor(); }
  // A copy would restore twice for one set and take away an outer cursor.
  OverrideCursor(const OverrideCursor&) = delete;
  OverrideCursor& operator=(const OverrideCursor&) = delete;
};

ConflictChoice AskAboutConflict(QWidget* owner, const Conflict& conflict) {
  const OverrideCursor arrow(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Quaverly"),
                  QStringLiteral("目标文件夹中已有名为“%1”的%2。")
                      .arg(NameOf(conflict.target), conflict.targetIsFolder ? QStringLiteral("文件夹") : QStringLiteral("文件")),
                  QMessageBox::NoButton, owner);
  // Stays null when the target can't be replaced. The null test below matters, because
  // clickedButton() may be null too, and the two would compare equal and mean Replace.
  QPushButton* replace = nullptr;
  if (conflict.CanReplace())
    replace = box.addButton(conflict.targetIsFolder ? QStringLiteral("合并") : QStringLiteral("替换"),
                            QMessageBox::DestructiveRole);
  QPushButton* keepBoth = box.addButton(QStringLiteral("保留两者"), QMessageBox::AcceptRole);
  QPushButton* skip = box.addButton(QStringLiteral("跳过"), QMessageBox::RejectRole);
  QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(keepBoth);
  // Skip and cancel share RejectRole, so Qt can't choose between them for Esc by role alone.
  box.setEscapeButton(cancel);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (replace && clicked == replace) return ConflictChoice::Replace;
  if (clicked == keepBoth) return ConflictChoice::KeepBoth;
  if (clicked == skip) return ConflictChoice::Skip;
  return ConflictChoice::Cancel;
}

}  // namespace

// The returned open function keeps owner, which therefore has to outlive the services.
FileServices SystemFileServices(QWidget* owner) {
  return {[owner](const std::string& path) {
            OpenWithDesktop(Local(path), owner);
            return true;  // a failure is shown when the opener has ended
          },
          [](const std::string& path) { return QFile::moveToTrash(Local(path)); }};
}

CListCommands::CListCommands(CMainDialog& dialog, QTreeView* list, FileServices services)
    : dialog_(dialog), list_(list), services_(std::move(services)) {
  const FileServices system = SystemFileServices(&dialog_);
  // A caller may give one function and leave the other empty; only the empty ones get the
  // system's.
  if (!services_.open) services_.open = system.open;
  if (!services_.moveToTrash) services_.moveToTrash = system.moveToTrash;
  list_->installEventFilter(this);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const std::unique_ptr<QMenu> menu = BuildMenu();
    menu->exec(list_->viewport()->mapToGlobal(pos));
  });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] { Run(kEditTags); });
}

// list_ is used here, so it has to outlive this object.
CListCommands::~CListCommands() { list_->removeEventFilter(this); }

// Builds a fresh menu for each call, because what is enabled depends on the selection, folder and
// clipboard at that moment. A command's action holds its id as object name: add writes it, and the
// loop at the end reads it back to choose the rule for that action.
std::unique_ptr<QMenu> CListCommands::BuildMenu() {
  auto menu = std::make_unique<QMenu>(list_);
  auto add = [this](QMenu* target, int id, const char* text) {
    QAction* action = target->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::number(id));
    connect(action, &QAction::triggered, this, [this, id] { Run(id); });
  };
  add(menu.get(), kCheck, "选中");
  add(menu.get(), kUncheck, "取消选中");
  menu->addSeparator();
  add(menu.get(), kCheckAll, "全选");
  add(menu.get(), kCheckNone, "全部不选");
  menu->addSeparator();
  add(menu.get(), kPlay, "播放(&P)\tF3");
  menu->addSeparator();
  add(menu.get(), kEditTags, "编辑标签(&E)");
  add(menu.get(), kBatchEditTags, "批量编辑标签");
  QMenu* rename = menu->addMenu(QStringLiteral("使用标签重命名(&U)"));
  add(rename, kRenameByTitle, "使用标题");
  add(rename, kRenameByArtist, "使用艺术家");
  add(rename, kRenameByAlbum, "使用专辑");
  menu->addSeparator();
  add(menu.get(), kCut, "剪切(&U)\tCtrl + X");
  add(menu.get(), kCopy, "复制(&C)\tCtrl + C");
  add(menu.get(), kDelete, "删除(&D)\tDel");
  add(menu.get(), kPaste, "粘贴(&P)\tCtrl + V");
  menu->addSeparator();
  add(menu.get(), kRefresh, "刷新(&R)\tF5");
  menu->addSeparator();
  add(menu.get(), kOpenFolder, "使用资源管理器打开");

  // Commands without what they act on are shown greyed out; CD tracks are
  // no files, so only ticking, the tag editor (over the album's texts) and
  // reading the disc again apply to them.
  const bool tracks = dialog_.ShowsCdDrive();
  const bool hasRows = dialog_.Model().rowCount() > 0;
  const bool hasSelection = !SelectedRows().empty();
  const bool hasFolder = !dialog_.CurrentFolder().empty();
  const bool hasFiles = !ReadFileListData(QGuiApplication::clipboard()->mimeData()).paths.empty();
  // findChildren goes into the rename sub-menu as well. Separators and the sub-menu's own action
  // have no object name, read as 0 and fall to default.
  for (QAction* action : menu->findChildren<QAction*>()) {
    const int id = action->objectName().toInt();
    switch (id) {
      case kCheck: case kUncheck: action->setEnabled(hasSelection); break;
      case kEditTags: action->setEnabled(hasSelection && (!tracks || dialog_.IsCdMode())); break;
      case kPlay: case kBatchEditTags: case kRenameByTitle:
      case kRenameByArtist: case kRenameByAlbum: case kCut: case kCopy: case kDelete:
        action->setEnabled(hasSelection && !tracks);
        break;
      case kCheckAll: case kCheckNone: action->setEnabled(hasRows); break;
      case kPaste: action->setEnabled(hasFolder && hasFiles && !tracks); break;
      case kRefresh: action->setEnabled(hasFolder || tracks); break;
      case kOpenFolder: action->setEnabled(hasFolder && !tracks); break;
      default: break;
    }
  }
  // Greys out the sub-menu's entry in the parent menu, which carries no id and so is passed over
  // by the loop.
  rename->setEnabled(hasSelection && !tracks);
  return menu;
}

bool CListCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Keys on the number pad carry this modifier; with it left in, Del there wouldn't compare equal
  // to NoModifier.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  int command = 0;
  if (mods == Qt::NoModifier) {
    if (key->key() == Qt::Key_Delete) command = kDelete;
    if (key->key() == Qt::Key_F3) command = kPlay;
    if (key->key() == Qt::Key_F5) command = kRefresh;
    if (key->key() == Qt::Key_Space) {
      // Every selected row takes the opposite of the focused row's tick,
      // so a mixed selection ends up alike.
      const std::vector<int> rows = SelectedRows();
      if (rows.empty()) return false;
      const int current = list_->currentIndex().row();
      // With rows 2, 4 and 5 selected and the focus on a ticked row 4, all three are unticked. The
      // focused row may itself be unselected, for instance after a Ctrl+click; the first selected
      // row then decides.
      const int leader = std::find(rows.begin(), rows.end(), current) != rows.end() ? current : rows.front();
      dialog_.Model().SetRowsChecked(rows, !dialog_.Model().Row(leader).checked);
      return true;
    }
  } else if (mods == Qt::ControlModifier) {
    if (key->key() == Qt::Key_C) command = kCopy;
    if (key->key() == Qt::Key_V) command = kPaste;
    if (key->key() == Qt::Key_X) command = kCut;
  }
  if (command == 0) return false;  // Ctrl+A and the rest: the view's own handling
  Run(command);
  // Consumed: the view's own Ctrl+C would put a cell's text over our files.
  return true;
}

// selectedRows() promises no order; sorting makes front() the topmost row, which Play and the
// space key rely on.
std::vector<int> CListCommands::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> CListCommands::SelectedPaths() const {
  std::vector<std::string> paths;
  for (int row : SelectedRows()) paths.push_back(dialog_.Model().Row(row).filePath);
  return paths;
}

void CListCommands::Run(int command) {
  const bool onTracks = command == kCheck || command == kUncheck || command == kCheckAll || command == kCheckNone ||
                        command == kRefresh || command == kEditTags;
  // The menu greys these out, but the shortcuts come here without it, so the rule is checked
  // again.
  if (dialog_.ShowsCdDrive() && !onTracks) return;
  switch (command) {
    case kCheck: CheckSelected(true); break;
    case kUncheck: CheckSelected(false); break;
    case kCheckAll: dialog_.Model().SetAllChecked(true); break;
    case kCheckNone: dialog_.Model().SetAllChecked(false); break;
    case kPlay: Play(); break;
    case kEditTags:
      // Over a drive the tag editor needs CD mode as well; with a drive shown outside that mode
      // nothing happens.
      if (!dialog_.ShowsCdDrive())
        EditTags(dialog_, SelectedRows());
      else if (dialog_.IsCdMode())
        EditCdTrackTags(dialog_, SelectedRows());
      break;
    case kBatchEditTags: BatchEditTags(dialog_, SelectedRows()); break;
    // 5, 6 and 7 are the title, author and album cells as RowFromInfo fills them.
    case kRenameByTitle: RenameByTag(dialog_, SelectedRows(), 5); break;
    case kRenameByArtist: RenameByTag(dialog_, SelectedRows(), 6); break;
    case kRenameByAlbum: RenameByTag(dialog_, SelectedRows(), 7); break;
    case kCut: PutOnClipboard(true); break;
    case kCopy: PutOnClipboard(false); break;
    case kDelete: Delete(); break;
    case kPaste: Paste(); break;
    case kRefresh: Reload(true); break;
    case kOpenFolder:
      if (!dialog_.CurrentFolder().empty()) services_.open(dialog_.CurrentFolder());
      break;
    default: break;
  }
}

void CListCommands::CheckSelected(bool checked) { dialog_.Model().SetRowsChecked(SelectedRows(), checked); }

void CListCommands::Play() {
  const std::vector<std::string> paths = SelectedPaths();
  // Only the topmost selected file is opened.
  if (!paths.empty()) services_.open(paths.front());
}

void CListCommands::PutOnClipboard(bool cut) {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty()) return;
  // The clipboard takes ownership of the data, hence release().
  QGuiApplication::clipboard()->setMimeData(MakeFileListData(paths, cut).release());
}

void CListCommands::Delete() {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty()) return;
  const auto answer = QMessageBox::question(
      &dialog_, QStringLiteral("Quaverly"),
      QStringLiteral("确实要把选中的 %1 个文件移到回收站吗?").arg(static_cast<qsizetype>(paths.size())));
  if (answer != QMessageBox::Yes) return;
  std::vector<std::string> left;
  // A file counts as left only if the move failed and it is still there; one that vanished
  // meanwhile needs no second question. With three files, one of them on a volume without a trash,
  // left holds that one.
  for (const std::string& path : paths)
    if (!services_.moveToTrash(path) && ::access(path.c_str(), F_OK) == 0) left.push_back(path);
  if (!left.empty()) DeletePermanently(left);
  // Also after a refused permanent delete, since other files may have gone to the trash.
  Reload(false);
}

// Where no trash can take the files (another file system without a trash
// folder), a permanent delete is offered, with its own confirmation.
void CListCommands::DeletePermanently(const std::vector<std::string>& paths) {
  QMessageBox offer(QMessageBox::Warning, QStringLiteral("Quaverly"),
                    QStringLiteral("以下文件无法移到回收站(它们所在的文件系统没有可用的回收站):\n%1\n\n要永久删除它们吗?")
                        .arg(ListText(paths)),
                    QMessageBox::NoButton, &dialog_);
  QPushButton* remove = offer.addButton(QStringLiteral("永久删除"), QMessageBox::DestructiveRole);
  QPushButton* keep = offer.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  // Enter and Esc both keep the files.
  offer.setDefaultButton(keep);
  offer.setEscapeButton(keep);
  offer.exec();
  if (offer.clickedButton() != remove) return;
  const auto sure = QMessageBox::warning(
      &dialog_, QStringLiteral("Quaverly"),
      QStringLiteral("永久删除的文件无法恢复。确实要永久删除这 %1 个文件吗?").arg(static_cast<qsizetype>(paths.size())),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (sure != QMessageBox::Yes) return;
  std::vector<std::string> errors;
  // One failure doesn't stop the rest; the errors are collected and shown together.
  for (const std::string& path : paths)
    if (::unlink(path.c_str()) != 0) errors.push_back(path + ": " + std::strerror(errno));
  if (!errors.empty())
    QMessageBox::warning(&dialog_, QStringLiteral("Quaverly"), QStringLiteral("无法删除:\n%1").arg(ListText(errors)));
}

void CListCommands::Paste() {
  // A copy, so the target stays the same while conflict questions run their own event loop.
  const std::string folder = dialog_.CurrentFolder();
  if (folder.empty()) return;
  const ClipboardFiles files = ReadFileListData(QGuiApplication::clipboard()->mimeData());
  if (files.paths.empty()) return;
  TransferResult result;
  {
    // The block ends the wait cursor before the error box below opens.
    const OverrideCursor busy(Qt::WaitCursor);
    result = files::TransferFiles(files.paths, folder, files.move ? TransferMode::Move : TransferMode::Copy,
                           [this](const Conflict& conflict) { return AskAboutConflict(&dialog_, conflict); });
  }
  // Cut files have moved: pasting them again could only fail.
  if (files.move && !result.cancelled) QGuiApplication::clipboard()->clear();
  if (!result.errors.empty())
    QMessageBox::warning(&dialog_, QStringLiteral("Quaverly"),
                         QStringLiteral("以下文件未能%1:\n%2")
                             .arg(files.move ? QStringLiteral("移动") : QStringLiteral("复制"), ListText(result.errors)));
  if (!result.cancelled) Reload(false);
}

// True asks for every file to be read again, which only the refresh command does; Delete and Paste
// pass false.
void CListCommands::Reload(bool rereadAll) { dialog_.RefreshFolder(rereadAll); }

}  // namespace quaverly::ui
