/*
 * Shows the matches one per line in the order given, so the current row doubles as the index into
 * the caller's vector that Chosen() returns.
 */
#include "ui/CdMatchDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/ControlIds.h"

namespace quaverly::ui {

CCdMatchDialog::CCdMatchDialog(const std::vector<cddb::CddbMatch>& matches, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quaverly"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("发现多个匹配，请选择一个:"), this));
  list_ = new QListWidget(this);
  for (const cddb::CddbMatch& m : matches)
    list_->addItem(QString::fromStdString(m.category + " " + m.discId + " " + m.title));
  list_->setCurrentRow(0);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(list_);
  AddOkCancel(this, layout);
  resize(420, 240);
}

std::optional<std::size_t> CCdMatchDialog::Chosen() const {
  // Cancelling leaves a row selected, so the result code is tested too; an empty list has row -1.
  if (result() != Accepted || list_->currentRow() < 0) return std::nullopt;
  return static_cast<std::size_t>(list_->currentRow());
}

}  // namespace quaverly::ui
