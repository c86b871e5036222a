/*
 * Builds the about box: icon, name with version, home page link and one OK button. HomePage takes
 * the address from the ini file or a built-in default, and the constructor shows it as rich text
 * whose clicks go to OpenWithDesktop.
 */
#include "ui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>

#include "common/PrivateProfile.h"
#include "ui/ControlIds.h"
#include "ui/DesktopOpener.h"

namespace quaverly::ui {

QString CAboutDialog::HomePage(const AppPaths& paths) {
  const PrivateProfile ini = PrivateProfile::Load(paths.BrondelIni());
  return QString::fromStdString(ini.GetString("About", "HomePage", kDefaultHomePage));
}

CAboutDialog::CAboutDialog(const AppPaths& paths, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 Quaverly"));
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/icons/quaverly.png")).pixmap(48, 48));
  // The literals are joined by the preprocessor's output, so QUAVERLY_VERSION must be a string
  // literal.
  auto* name = new QLabel(QStringLiteral("Quaverly " QUAVERLY_VERSION), this);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);

  const QString url = HomePage(paths);
  // The address comes from an editable file, so it is escaped: a "&" becomes "&amp;" and cannot
  // break the markup.
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()), this);
  SetControlId(link, 1042);
  link->setTextFormat(Qt::RichText);
  // Makes the link clickable; since the label does not open links itself, it emits linkActivated
  // instead.
  link->setTextInteractionFlags(Qt::TextBrowserInteraction);
  connect(link, &QLabel::linkActivated, this, [this](const QString& target) { OpenWithDesktop(target, this); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  layout->addWidget(name, 0, Qt::AlignHCenter);
  layout->addWidget(link, 0, Qt::AlignHCenter);
  layout->addWidget(buttons);
}

}  // namespace quaverly::ui
