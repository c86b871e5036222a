/*
 * Builds a dialog's closing buttons: their ids let FindControl reach them, and the box's signals
 * end the dialog as accepted or rejected. The box is a child of the dialog, which deletes it.
 */
#include "ui/ControlIds.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace quaverly::ui {

void AddOkCancel(QDialog* dialog, QBoxLayout* layout) {
  auto* buttons = new QDialogButtonBox(dialog);
  SetControlId(buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
  SetControlId(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace quaverly::ui
