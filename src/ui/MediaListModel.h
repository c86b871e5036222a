#pragma once
#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <functional>
#include <string>
#include <vector>

#include "ui/ListColumns.h"

namespace quaverly::ui {

// The media file list's rows. Lives on the GUI thread only: the folder
// loader hands rows over through queued calls, so no row is ever read
// while it is being replaced.
class MediaListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit MediaListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const std::vector<ColumnSpec>& columns() const { return columns_; }
  const MediaRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  int CheckedCount() const { return checked_; }

  void Clear();
  void Append(const QList<MediaRow>& rows);
  // A refresh of the same folder: `rows` replace the list; a file listed
  // before keeps its check, a new one comes checked, and the sort order
  // stays.
  void Refresh(QList<MediaRow> rows);

  // A renamed file: its name, path and stored path.
  void SetRowPath(int row, const std::string& path);
  // The row of the file at `path`, or -1.
  int FindRow(const std::string& path) const;

  void SetChecked(int row, bool checked);
  // Bulk changes report the count once, at the end.
  void SetAllChecked(bool checked);
  void SetCheckedWhere(const std::function<bool(const MediaRow&)>& predicate);
  void SetRowsChecked(const std::vector<int>& rows, bool checked);

  // A heading click: ascending by the column's sort kind; the same column
  // again reverses the order.
  void SortByColumn(int column);
  int sortColumn() const { return sortColumn_; }
  bool sortAscending() const { return ascending_; }

  void SetRowIcon(const QIcon& icon) { rowIcon_ = icon; }
  void SetDataIcon(const QIcon& icon) { dataIcon_ = icon; }
  // Columns the user may type into (none by default); each typed text is
  // reported by textTyped.
  void SetTypableColumns(std::vector<int> columns) { typable_ = std::move(columns); }

 signals:
  void checkCountChanged(int checked, int total);
  void textTyped(int row, int column, const QString& text);

 private:
  void Sort(int column, bool ascending);

  std::vector<ColumnSpec> columns_;
  std::vector<MediaRow> rows_;
  int checked_ = 0;
  bool countUpdates_ = true;
  int sortColumn_ = -1;
  bool ascending_ = true;
  QIcon rowIcon_;
  QIcon dataIcon_;  // the rows of data tracks
  std::vector<int> typable_;
};

}  // namespace quaverly::ui
