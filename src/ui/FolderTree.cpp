#include "ui/FolderTree.h"

#include <QDir>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QStorageInfo>

namespace quaverly::ui {
namespace {

constexpr int kPlaceholderRole = Qt::UserRole + 2;

// Volumes worth a top-level entry: real devices mounted on folders,
// not the system's own mounts or files bound into a container.
bool IsUserVolume(const QStorageInfo& volume) {
  const QString root = volume.rootPath();
  if (!volume.isValid() || !volume.isReady() || volume.isRoot() || !QFileInfo(root).isDir()) return false;
  if (!volume.device().startsWith("/dev/")) return false;
  for (const char* system : {"/boot", "/proc", "/sys", "/dev", "/run", "/snap", "/var", "/usr", "/etc"}) {
    const QString s = QString::fromLatin1(system);
    if ((root == s || root.startsWith(s + '/')) && !root.startsWith("/run/media/")) return false;
  }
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
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    const QString path = current.data(kPathRole).toString();
    if (!path.isEmpty()) emit folderSelected(path);
  });
}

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
  home_ = MakeFolderItem(QDir::homePath(), QDir::homePath());
  model_.appendRow(home_);
  model_.appendRow(MakeFolderItem(QStringLiteral("/"), QStringLiteral("/")));
  QStringList volumes;
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
    if (IsUserVolume(v)) volumes << v.rootPath();
  volumes.sort();
  volumes.removeDuplicates();
  for (const QString& root : volumes) model_.appendRow(MakeFolderItem(root, root));
  cdDrives_ = new QStandardItem(QFileIconProvider().icon(QFileIconProvider::Drive), QStringLiteral("CD 驱动器"));
  model_.appendRow(cdDrives_);
  expand(home_->index());
}

QString CFolderTree::SelectedPath() const { return currentIndex().data(kPathRole).toString(); }

void CFolderTree::Populate(const QModelIndex& index) {
  QStandardItem* item = model_.itemFromIndex(index);
  if (!item || item->rowCount() != 1 || !item->child(0)->data(kPlaceholderRole).toBool()) return;
  item->removeRow(0);
  const QString path = item->data(kPathRole).toString();
  const QFileInfoList dirs =
      QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::LocaleAware);
  QList<QStandardItem*> children;
  children.reserve(dirs.size());
  for (const QFileInfo& d : dirs) children.append(MakeFolderItem(d.fileName(), d.absoluteFilePath()));
  if (!children.isEmpty()) item->appendRows(children);
}

}  // namespace quaverly::ui
