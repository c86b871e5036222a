/*
 * Holds the media rows in one vector and serves them to a Qt view as a table with a check box in
 * the first column. Rows come in batches through Append or as a whole list through Refresh, and
 * checked_ follows them as a running count. Single and bulk check changes all pass through
 * SetChecked, which keeps that count right. Sorting reorders the vector itself, so a row number is
 * good only until the next sort, refresh or clear.
 */
#include "ui/MediaListModel.h"

#include <QCollator>
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <unordered_map>

namespace quaverly::ui {

MediaListModel::MediaListModel(QObject* parent)
    : QAbstractTableModel(parent), columns_(ParseColumnSpec(QString::fromUtf8(kMediaColumnSpec))) {}

int MediaListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children, so the answer there is 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MediaListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
  const MediaRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return row.texts[static_cast<std::size_t>(index.column())];
    case Qt::CheckStateRole:
      if (index.column() == 0) return row.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::DecorationRole:
      if (index.column() != 0) return {};
      // A data track without an icon of its own falls through to the ordinary row icon.
      if (row.dataTrack && !dataIcon_.isNull()) return dataIcon_;
      if (!rowIcon_.isNull()) return rowIcon_;
      return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(ColumnAlignment(index.column()));
    default: return {};
  }
}

bool MediaListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount()) return false;
  if (role == Qt::CheckStateRole && index.column() == 0) {
    // A partly checked value counts as unchecked. The result is true even when the check already
    // had that state.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
  }
  if (role == Qt::EditRole && index.column() < kColumnCount) {
    // Any text column can be written from code; typable_ only decides what the view lets the user
    // edit and whether textTyped follows. The text is stored before either signal goes out, so
    // receivers read the new value.
    rows_[static_cast<std::size_t>(index.row())].texts[static_cast<std::size_t>(index.column())] = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole});
    if (std::find(typable_.begin(), typable_.end(), index.column()) != typable_.end())
      emit textTyped(index.row(), index.column(), value.toString());
    return true;
  }
  return false;
}

// The row must exist, as it is not range-checked. The list is not sorted again, so a renamed file
// stays where it is.
void MediaListModel::SetRowPath(int row, const std::string& path) {
  MediaRow& r = rows_[static_cast<std::size_t>(row)];
  r.filePath = path;
  r.texts[0] = QString::fromStdString(std::filesystem::path(path).filename().string());
  r.texts[kPathColumn] = QString::fromStdString(path);
  emit dataChanged(index(row, 0), index(row, kPathColumn), {Qt::DisplayRole});
}

int MediaListModel::FindRow(const std::string& path) const {
  // Paths are compared as exact strings, and the first match wins.
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].filePath == path) return static_cast<int>(i);
  return -1;
}

QVariant MediaListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].heading;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
  return {};
}

Qt::ItemFlags MediaListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  if (index.isValid() && std::find(typable_.begin(), typable_.end(), index.column()) != typable_.end())
    f |= Qt::ItemIsEditable;
  return f;
}

void MediaListModel::Clear() {
  beginResetModel();
  rows_.clear();
  checked_ = 0;
  // Forgetting the sort leaves the next rows in the order they are appended.
  sortColumn_ = -1;
  ascending_ = true;
  endResetModel();
}

void MediaListModel::Append(const QList<MediaRow>& rows) {
  // Qt needs a last row that is not before the first, which an empty batch could not give. With 3
  // rows present and 2 added, the range is 3 to 4.
  if (rows.isEmpty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (const MediaRow& r : rows) {
    rows_.push_back(r);
    if (r.checked) ++checked_;
  }
  endInsertRows();
}

void MediaListModel::Refresh(QList<MediaRow> rows) {
  std::unordered_map<std::string, bool> checks;
  checks.reserve(rows_.size());
  // Should a path occur twice, emplace keeps the check of its first row.
  for (const MediaRow& r : rows_) checks.emplace(r.filePath, r.checked);
  beginResetModel();
  rows_.clear();
  checked_ = 0;
  for (MediaRow& r : rows) {
    if (const auto it = checks.find(r.filePath); it != checks.end()) r.checked = it->second;
    if (r.checked) ++checked_;
    rows_.push_back(std::move(r));
  }
  endResetModel();
  // Sorting waits until the reset has ended because it sends layout signals of its own. With no
  // column chosen (-1), the rows keep the order they came in.
  if (sortColumn_ >= 0) Sort(sortColumn_, ascending_);
  emit checkCountChanged(checked_, rowCount());
}

void MediaListModel::SetChecked(int row, bool checked) {
  if (row < 0 || row >= rowCount()) return;
  MediaRow& r = rows_[static_cast<std::size_t>(row)];
  // Leaving early on an unchanged state matters for the count: each call that gets past here moves
  // it by exactly one.
  if (r.checked == checked) return;
  r.checked = checked;
  checked_ += checked ? 1 : -1;
  const QModelIndex cell = index(row, 0);
  emit dataChanged(cell, cell, {Qt::CheckStateRole});
  if (countUpdates_) emit checkCountChanged(checked_, rowCount());
}

void MediaListModel::SetAllChecked(bool checked) {
  SetCheckedWhere([checked](const MediaRow&) { return checked; });
}

void MediaListModel::SetCheckedWhere(const std::function<bool(const MediaRow&)>& predicate) {
  // Mutes only the count signal; every row that really changes still reports dataChanged.
  countUpdates_ = false;
  for (int i = 0; i < rowCount(); ++i) SetChecked(i, predicate(rows_[static_cast<std::size_t>(i)]));
  countUpdates_ = true;
  emit checkCountChanged(checked_, rowCount());
}

void MediaListModel::SetRowsChecked(const std::vector<int>& rows, bool checked) {
  countUpdates_ = false;
  for (int row : rows) SetChecked(row, checked);
  countUpdates_ = true;
  emit checkCountChanged(checked_, rowCount());
}

void MediaListModel::SortByColumn(int column) {
  if (column < 0 || column >= columnCount()) return;
  // Clicking columns 2, 2, 4 sorts ascending, descending, then ascending again.
  const bool ascending = column == sortColumn_ ? !ascending_ : true;
  Sort(column, ascending);
}

void MediaListModel::Sort(int column, bool ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  const std::size_t n = rows_.size();
  const auto col = static_cast<std::size_t>(column);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});

  // One key per row, so that 10,000 rows sort without re-reading texts.
  const SortKind kind = columns_[col].sortKind;
  // Only one of the two key lists is filled, indexed by the row's position before the sort.
  std::vector<QCollatorSortKey> textKeys;
  std::vector<double> numberKeys;
  if (kind == SortKind::Text) {
    const QCollator collator;
    textKeys.reserve(n);
    for (const MediaRow& r : rows_) textKeys.push_back(collator.sortKey(r.texts[col]));
  } else {
    numberKeys.reserve(n);
    for (const MediaRow& r : rows_)
      numberKeys.push_back(kind == SortKind::Size ? SizeSortValue(r.texts[col])
                                                  : static_cast<double>(NumberSortValue(r.texts[col])));
  }
  auto less = [&](std::size_t a, std::size_t b) {
    if (kind == SortKind::Text) return textKeys[a].compare(textKeys[b]) < 0;
    return numberKeys[a] < numberKeys[b];
  };
  // Descending swaps the arguments instead of negating the result, so the comparison stays strict
  // and equal rows keep their present order both ways.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ascending ? less(a, b) : less(b, a); });

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Turns the order around, from "old row at each new place" to "new place of each old row". Keys
  // 30, 10, 20 give order 1, 2, 0 and newPosition 2, 0, 1.
  std::vector<int> newPosition(n);
  for (std::size_t i = 0; i < n; ++i) newPosition[order[i]] = static_cast<int>(i);
  // Persistent indexes, such as those behind a view's selection, are moved along so that they
  // still point at the same files.
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const QModelIndex& p : persistent)
    moved.append(index(newPosition[static_cast<std::size_t>(p.row())], p.column()));
  changePersistentIndexList(persistent, moved);

  std::vector<MediaRow> sorted;
  sorted.reserve(n);
  // Each old row occurs once in order, so none is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(rows_[i]));
  rows_ = std::move(sorted);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace quaverly::ui
