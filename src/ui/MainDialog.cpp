#include "ui/MainDialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ConverterApp.h"

namespace quaverly {

CMainDialog::CMainDialog(CConverterApp& app, QWidget* parent) : QDialog(parent), app_(app) {
  setWindowTitle(QStringLiteral("Quaverly " QUAVERLY_VERSION));
  setMinimumSize(640, 400);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("Quaverly"), this));
}

}  // namespace quaverly
