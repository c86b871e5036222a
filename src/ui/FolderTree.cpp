/*
 * Shows folders lazily: a node starts with a placeholder child, and expanding it calls Populate,
 * which swaps the placeholder for the real sub-folders and puts the folder on the watcher. When
 * the watcher reports a change, Resync finds the nodes for that folder and SyncChildren patches
 * their rows. Item data tells nodes apart: a path marks a folder, a drive index marks a CD drive,
 * and the CD group has neither. Fill builds the top level; SetDrives may come before or after it,
 * since the names are kept.
 */
#include "ui/FolderTree.h"

#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QStorageInfo>
#include <vector>

namespace quaverly::ui {
namespace {

constexpr int kPlaceholderRole = Qt::UserRole + 2;

// Volumes worth a top-level entry: real devices mounted on folders,
// not the system's own mounts or files bound into a container.
bool IsUserVolume(const QStorageInfo& volume) {
  const QString root = volume.rootPath();
  if (!volume.isValid() || !volume.isReady() || volume.isRoot() || !QFileInfo(root).isDir()) return false;
  if (!volume.device().startsWith("/dev/")) return false;
  // The slash added to each name keeps the match to whole path parts: "/var/lib" is refused,
  // "/variety" is not. "/run/media/user/USB" falls under "/run" but is let through, as desktops
  // mount removable media there.
  for (const char* system : {"/boot", "/proc", "/sys", "/dev", "/run", "/snap", "/var", "/usr", "/etc"}) {
    const QString s = QString::fromLatin1(system);
    if ((root == s || root.startsWith(s + '/')) && !root.startsWith("/run/media/")) return false;
  }
  // Fill gives the home folder its own entry, so a volume mounted there would show twice.
  return root != QDir::homePath();
}

}  // namespace

CFolderTree::CFolderTree(QWidget* parent)
    : QTreeView(parent), folderIcon_(QFileIconProvider().icon(QFileIconProvider::Folder)) {
  setModel(&model_);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setEditTriggers(NoEditTriggers);
  connect(this, &QTreeView::expanded, this, &CFolderTree::Populate);
  connect(this, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { watcher_.Remove(index.data(kPathRole).toString()); });
  connect(&watcher_, &CFolderWatcher::foldersChanged, this, [this](const QStringList& folders) {
    for (const QString& f : folders) Resync(f);
  });
  // selectionModel() comes with the model, so this connection has to be made after setModel.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (quietSelection_) return;
    if (const QVariant drive = current.data(kDriveRole); drive.isValid()) {
      emit driveSelected(drive.toInt());
      return;
    }
    const QString path = current.data(kPathRole).toString();
    if (!path.isEmpty()) emit folderSelected(path);
  });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QVariant drive = indexAt(pos).data(kDriveRole);
    if (drive.isValid()) emit driveMenuRequested(drive.toInt(), viewport()->mapToGlobal(pos));
  });
}

// The returned item has no owner until the caller appends it to the model or to another item.
QStandardItem* CFolderTree::MakeFolderItem(const QString& text, const QString& path) {
  auto* item = new QStandardItem(folderIcon_, text);
  item->setData(path, kPathRole);
  item->setToolTip(path);
  // A placeholder child shows the expander until the folder is read.
  auto* placeholder = new QStandardItem;
  placeholder->setData(true, kPlaceholderRole);
  item->appendRow(placeholder);
  return item;
}

void CFolderTree::Fill() {
  model_.clear();
  // clear() has deleted the old nodes, so their watches go too; home_ and cdDrives_ point to
  // deleted items until they are set again below.
  watcher_.Watch({});
  home_ = MakeFolderItem(QDir::homePath(), QDir::homePath());
  model_.appendRow(home_);
  model_.appendRow(MakeFolderItem(QStringLiteral("/"), QStringLiteral("/")));
  QStringList volumes;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
    if (IsUserVolume(v)) volumes << v.rootPath();
  volumes.sort();
  volumes.removeDuplicates();
  for (const QString& root : volumes) model_.appendRow(MakeFolderItem(root, root));
  // No path is stored here: Populate and SelectPath tell the group from a folder by its empty
  // path.
  cdDrives_ = new QStandardItem(QFileIconProvider().icon(QFileIconProvider::Drive), QStringLiteral("CD 驱动器"));
  model_.appendRow(cdDrives_);
  AddDriveNodes();
  expand(home_->index());
}

void CFolderTree::SetDrives(const QStringList& names, const QStringList& devices) {
  // The same drives again (the settings file changed): the nodes, and the
  // chosen one, stay.
  if (drivesKnown_ && cdDrives_ && names == driveNames_ && devices == driveDevices_) return;
  driveNames_ = names;
  driveDevices_ = devices;
  drivesKnown_ = true;
  if (!cdDrives_) return;
  cdDrives_->removeRows(0, cdDrives_->rowCount());
  AddDriveNodes();
  expand(cdDrives_->index());
}

// Only appends, so the group has to be empty on entry: Fill has just made it, SetDrives removes
// its rows first. The index stored in a node is its position in driveNames_, which SetDriveRipping
// uses to find the plain name.
void CFolderTree::AddDriveNodes() {
  if (!drivesKnown_) return;  // still being looked for
  const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Drive);
  for (int i = 0; i < driveNames_.size(); ++i) {
    auto* item = new QStandardItem(icon, driveNames_[i]);
    item->setData(i, kDriveRole);
    item->setToolTip(i < driveDevices_.size() ? driveDevices_[i] : QString());
    cdDrives_->appendRow(item);
  }
  if (driveNames_.isEmpty()) {
    auto* none = new QStandardItem(QStringLiteral("(没有找到光驱)"));
    none->setEnabled(false);
    cdDrives_->appendRow(none);
  }
}

QStandardItem* CFolderTree::DriveItem(int drive) const {
  if (!cdDrives_) return nullptr;
  for (int row = 0; row < cdDrives_->rowCount(); ++row) {
    const QVariant index = cdDrives_->child(row)->data(kDriveRole);
    if (index.isValid() && index.toInt() == drive) return cdDrives_->child(row);
  }
  return nullptr;
}

void CFolderTree::SetDriveRipping(int drive, bool ripping) {
  QStandardItem* item = DriveItem(drive);
  if (!item || drive >= driveNames_.size()) return;
  // Built from the stored name, not from the node's text, so marking twice doesn't add the suffix
  // twice.
  item->setText(ripping ? driveNames_[drive] + QStringLiteral(" (正在抓取...)") : driveNames_[drive]);
}

QString CFolderTree::SelectedPath() const { return currentIndex().data(kPathRole).toString(); }

namespace {

QFileInfoList SubFolders(const QString& path) {
  // Hidden folders are not asked for, so they get no nodes; a folder that can't be read gives an
  // empty list.
  return QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::LocaleAware);
}

}  // namespace

bool CFolderTree::IsPopulated(const QStandardItem* item) {
  // A folder read and found empty has no rows and counts as populated; only a lone placeholder
  // means unread.
  return item && !(item->rowCount() == 1 && item->child(0)->data(kPlaceholderRole).toBool());
}

void CFolderTree::Populate(const QModelIndex& index) {
  QStandardItem* item = model_.itemFromIndex(index);
  if (!item) return;
  const QString path = item->data(kPathRole).toString();
  if (path.isEmpty()) return;  // the CD group: its drives are no folders
  if (!IsPopulated(item)) {
    item->removeRow(0);
    const QFileInfoList dirs = SubFolders(path);
    QList<QStandardItem*> children;
    children.reserve(dirs.size());
    for (const QFileInfo& d : dirs) children.append(MakeFolderItem(d.fileName(), d.absoluteFilePath()));
    if (!children.isEmpty()) item->appendRows(children);
  } else {
    SyncChildren(item);  // it may have changed while collapsed
  }
  watcher_.Add(path);
}

// The sub-folders as they are now: gone ones leave, new ones come in at
// their place in the order; the others keep their own branches.
void CFolderTree::SyncChildren(QStandardItem* item) {
  const QFileInfoList dirs = SubFolders(item->data(kPathRole).toString());
  QStringList paths;
  for (const QFileInfo& d : dirs) paths << d.absoluteFilePath();
  // Backwards, so that a removed row doesn't shift those still to be looked at.
  for (int row = item->rowCount() - 1; row >= 0; --row)
    if (!paths.contains(item->child(row)->data(kPathRole).toString())) item->removeRow(row);
  for (int i = 0; i < dirs.size(); ++i) {
    // Kept rows are in listing order, so one pass is enough: with rows a, c and folders a, b, c, a
    // matches at 0, b is inserted at 1 and c then matches at 2.
    if (i < item->rowCount() && item->child(i)->data(kPathRole).toString() == paths[i]) continue;
    item->insertRow(i, MakeFolderItem(dirs[i].fileName(), paths[i]));
  }
}

QStandardItem* CFolderTree::ChildWithPath(QStandardItem* item, const QString& path) {
  for (int row = 0; row < item->rowCount(); ++row)
    if (item->child(row)->data(kPathRole).toString() == path) return item->child(row);
  return nullptr;
}

void CFolderTree::Resync(const QString& folder) {
  // The same folder can be listed under more than one root (home and "/").
  std::vector<QStandardItem*> stack;
  for (int row = 0; row < model_.rowCount(); ++row) stack.push_back(model_.item(row));
  while (!stack.empty()) {
    QStandardItem* item = stack.back();
    stack.pop_back();
    // Unread nodes are read when expanded. The CD group has an empty path, which with '/' added
    // would be a prefix of every absolute folder, so it has to be skipped by hand.
    if (!IsPopulated(item) || item == cdDrives_) continue;
    const QString path = item->data(kPathRole).toString();
    if (path == folder) SyncChildren(item);
    if (folder.startsWith(path == "/" ? path : path + '/'))
      for (int row = 0; row < item->rowCount(); ++row) stack.push_back(item->child(row));
  }
}

bool CFolderTree::SelectPath(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  // The root that holds the path most closely.
  QStandardItem* node = nullptr;
  int best = -1;
  for (int row = 0; row < model_.rowCount(); ++row) {
    QStandardItem* root = model_.item(row);
    const QString rootPath = root->data(kPathRole).toString();
    if (rootPath.isEmpty()) continue;
    const bool holds = clean == rootPath || clean.startsWith(rootPath == "/" ? rootPath : rootPath + '/');
    // With home at "/home/u", the path "/home/u/Music" is held by "/" (length 1) and by home
    // (length 7), and home wins. The added slash above keeps "/home/u2" out of home.
    if (holds && rootPath.size() > best) {
      best = static_cast<int>(rootPath.size());
      node = root;
    }
  }
  if (!node) return false;
  for (;;) {
    const QString nodePath = node->data(kPathRole).toString();
    if (nodePath == clean) break;
    expand(node->index());  // reads its sub-folders
    // One path part per round: for "/home/u/Music/Live" at node "/home/u", mid(8) is "Music/Live"
    // and next becomes "/home/u/Music".
    const QString rest = clean.mid(nodePath == "/" ? 1 : nodePath.size() + 1);
    const QString next = (nodePath == "/" ? nodePath : nodePath + '/') + rest.section('/', 0, 0);
    QStandardItem* child = ChildWithPath(node, next);
    // Not listed, for instance hidden or gone: node stays at the nearest ancestor reached.
    if (!child) break;
    node = child;
  }
  // setCurrentIndex emits currentChanged before it returns, so the flag only has to be up around
  // this call.
  quietSelection_ = true;
  setCurrentIndex(node->index());
  quietSelection_ = false;
  scrollTo(node->index());
  return true;
}

}  // namespace quaverly::ui
