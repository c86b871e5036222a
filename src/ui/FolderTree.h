#pragma once
#include <QIcon>
#include <QPoint>
#include <QStringList>
#include <QStandardItemModel>
#include <QTreeView>

#include "ui/FolderWatcher.h"

namespace quaverly::ui {

// The folder tree: the home folder, the file system root and the mounted
// volumes, each listing its sub-folders when first expanded, and a group
// for the CD drives that the CD side fills. Expanded folders are watched:
// a sub-folder created, renamed or removed outside the program shows up
// in place, expanded branches and the selection kept.
class CFolderTree : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kPathRole = Qt::UserRole + 1;
  static constexpr int kDriveRole = Qt::UserRole + 3;  // a drive node's index in the CD layer

  explicit CFolderTree(QWidget* parent = nullptr);

  // Builds the top level and expands the home folder.
  void Fill();
  // File-system path of the selected node; empty for a group.
  QString SelectedPath() const;
  QStandardItem* CdDrivesGroup() const { return cdDrives_; }
  // The drive nodes of the CD group, named by the drives' names; with no
  // drive, one greyed-out line says so.
  void SetDrives(const QStringList& names, const QStringList& devices);
  // The node of drive `drive`, or nullptr.
  QStandardItem* DriveItem(int drive) const;
  // Marks the node of a drive a rip reads from.
  void SetDriveRipping(int drive, bool ripping);
  QStandardItem* HomeItem() const { return home_; }
  // Expands the tree down to `path` and selects its node (the nearest
  // listed ancestor when the folder itself is not in the tree), without
  // reporting it as the user's choice. False when no root holds it.
  bool SelectPath(const QString& path);
  // Reads the sub-folders of the listed nodes for `folder` again.
  void Resync(const QString& folder);
  const CFolderWatcher& Watcher() const { return watcher_; }

 signals:
  void folderSelected(const QString& path);
  void driveSelected(int drive);
  void driveMenuRequested(int drive, const QPoint& globalPos);

 private:
  QStandardItem* MakeFolderItem(const QString& text, const QString& path);
  void Populate(const QModelIndex& index);
  void SyncChildren(QStandardItem* item);
  static bool IsPopulated(const QStandardItem* item);
  QStandardItem* ChildWithPath(QStandardItem* item, const QString& path);
  void AddDriveNodes();

  QStandardItemModel model_;
  CFolderWatcher watcher_;
  bool quietSelection_ = false;
  QIcon folderIcon_;
  QStandardItem* home_ = nullptr;
  QStandardItem* cdDrives_ = nullptr;
  QStringList driveNames_;
  QStringList driveDevices_;
  bool drivesKnown_ = false;
};

}  // namespace quaverly::ui
