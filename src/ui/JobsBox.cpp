#include "ui/JobsBox.h"

#include <QSpinBox>

#include "app/ConverterApp.h"
#include "ui/ControlIds.h"

namespace quaverly::ui {

QWidget* CreateJobsBox(QWidget* parent, CConverterApp& app) {
  auto* box = new QSpinBox(parent);
  SetControlId(box, kJobsBoxId);
  box->setRange(1, kMaxConversionsAtOnce);
  box->setValue(ConversionsAtOnce(app.settings()));
  box->setToolTip(QStringLiteral("同时转换的文件数 (默认: 处理器核心数)"));
  QObject::connect(box, &QSpinBox::valueChanged, box, [&app, box](int value) {
    app.settings().jobs = value;
    // The choice holds for this session either way; say when it will not last.
    if (!app.SaveSettings()) box->setToolTip(QStringLiteral("未能保存到 Config.ini"));
  });
  return box;
}

}  // namespace quaverly::ui
