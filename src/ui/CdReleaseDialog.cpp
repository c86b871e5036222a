/*
 * Shows the releases in a read-only table, one row each in the order received, and lets a single
 * row be picked. Nothing sorts the table, so the row number is also the index into the caller's
 * vector that Chosen() returns after OK or a double-click.
 */
#include "ui/CdReleaseDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/ControlIds.h"

namespace quaverly::ui {

CCdReleaseDialog::CCdReleaseDialog(const std::vector<musicbrainz::Release>& releases, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quaverly"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("MusicBrainz 中有这张光盘的多个版本，请选择一个:"), this));
  const QStringList headers = {QStringLiteral("标题"),   QStringLiteral("艺术家"), QStringLiteral("日期"),
                               QStringLiteral("国家"),   QStringLiteral("厂牌"),   QStringLiteral("目录号"),
                               QStringLiteral("条形码"), QStringLiteral("格式"),   QStringLiteral("碟片")};
  table_ = new QTableWidget(static_cast<int>(releases.size()), static_cast<int>(headers.size()), this);
  table_->setHorizontalHeaderLabels(headers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  for (std::size_t row = 0; row < releases.size(); ++row) {
    const musicbrainz::Release& r = releases[row];
    const std::string disc = std::to_string(r.discNumber) + "/" + std::to_string(r.discCount);
    // Must follow the order of the headers above: cells are placed by position, nine in both
    // lists. Disc 1 of 2 ends the row as "1/2".
    const std::string cells[] = {r.title, r.artist, r.date, r.country, r.label, r.catalogNumber, r.barcode, r.format,
                                 disc};
    for (int column = 0; column < static_cast<int>(std::size(cells)); ++column)
      table_->setItem(static_cast<int>(row), column, new QTableWidgetItem(QString::fromStdString(cells[column])));
  }
  table_->resizeColumnsToContents();
  // Preselects a row so that OK gives a choice at once; with no releases the current row stays -1.
  table_->selectRow(0);
  connect(table_, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
  layout->addWidget(table_);
  AddOkCancel(this, layout);
  resize(720, 280);
}

std::optional<std::size_t> CCdReleaseDialog::Chosen() const {
  // Cancelling leaves the row selected, so the row alone does not prove a choice.
  if (result() != Accepted || table_->currentRow() < 0) return std::nullopt;
  return static_cast<std::size_t>(table_->currentRow());
}

}  // namespace quaverly::ui
