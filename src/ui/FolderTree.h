#pragma once
#include <QIcon>
#include <QStandardItemModel>
#include <QTreeView>

namespace quaverly::ui {

// The folder tree: the home folder, the file system root and the mounted
// volumes, each listing its sub-folders when first expanded, and a group
// for the CD drives that the CD side fills.
class CFolderTree : public QTreeView {
  Q_OBJECT
 public:
  static constexpr int kPathRole = Qt::UserRole + 1;

  explicit CFolderTree(QWidget* parent = nullptr);

  // Builds the top level and expands the home folder.
  void Fill();
  // File-system path of the selected node; empty for a group.
  QString SelectedPath() const;
  QStandardItem* CdDrivesGroup() const { return cdDrives_; }
  QStandardItem* HomeItem() const { return home_; }

 signals:
  void folderSelected(const QString& path);

 private:
  QStandardItem* MakeFolderItem(const QString& text, const QString& path);
  void Populate(const QModelIndex& index);

  QStandardItemModel model_;
  QIcon folderIcon_;
  QStandardItem* home_ = nullptr;
  QStandardItem* cdDrives_ = nullptr;
};

}  // namespace quaverly::ui
