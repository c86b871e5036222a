/*
 * Asks what to do with a target file that already exists and hands the answer back from one modal
 * call. Ask runs the dialog; showEvent then starts two timers: a guard that keeps the buttons dead
 * at first, and a countdown that Tick draws. Rename and overwrite both end through Choose and
 * accept, cancel ends through reject, and a countdown that runs out accepts as rename. Ask turns
 * the stored choice, box state and timeout flag into the result.
 */
#include "ui/OverwriteDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include "ui/ControlIds.h"

namespace quaverly::ui {

QString COverwriteDialog::CountdownText(int seconds) { return QStringLiteral("%1 秒后自动重命名").arg(seconds); }

COverwriteDialog::COverwriteDialog(const QString& message, std::chrono::milliseconds tick,
                                   std::chrono::milliseconds guard, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quaverly"));

  auto* icon = new QLabel(this);
  SetControlId(icon, 1065);
  const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
  icon->setAlignment(Qt::AlignTop);

  auto* text = new QLabel(message, this);
  SetControlId(text, 1064);
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  text->setMinimumWidth(360);

  saveBox_ = new QCheckBox(QStringLiteral("为该任务保存设置"), this);
  SetControlId(saveBox_, 1007);

  secondsLabel_ = new QLabel(CountdownText(kSeconds), this);
  SetControlId(secondsLabel_, 1093);

  auto* rename = new QPushButton(QStringLiteral("自动重命名"), this);
  SetControlId(rename, 1068);
  rename->setDefault(true);
  auto* overwrite = new QPushButton(QStringLiteral("覆盖"), this);
  SetControlId(overwrite, 1067);
  // Without auto-default this button does not take over as the default when it gets the focus, so
  // Enter still presses rename.
  overwrite->setAutoDefault(false);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  SetControlId(cancel, 2);
  cancel->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(icon, 0, 0);
  grid->addWidget(text, 0, 1, 1, 2);
  grid->addWidget(saveBox_, 1, 1);
  grid->addWidget(secondsLabel_, 1, 2, Qt::AlignRight);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(rename);
  buttons->addWidget(overwrite);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 2, 0, 1, 3);

  connect(rename, &QPushButton::clicked, this, [this] { Choose(1); });
  connect(overwrite, &QPushButton::clicked, this, [this] { Choose(0); });
  connect(cancel, &QPushButton::clicked, this, &COverwriteDialog::reject);
  timer_.setInterval(tick);
  connect(&timer_, &QTimer::timeout, this, &COverwriteDialog::Tick);
  buttons_ = {rename, overwrite, cancel};
  SetAnswering(false);
  guard_.setSingleShot(true);
  guard_.setInterval(guard);
  connect(&guard_, &QTimer::timeout, this, [this] { SetAnswering(true); });
  rename->setFocus();
}

// Disabled buttons ignore clicks, and Enter finds no default button to press.
void COverwriteDialog::SetAnswering(bool on) {
  answering_ = on;
  for (QPushButton* b : buttons_) b->setEnabled(on);
  // A disabled widget cannot hold the focus, so the first button, rename, gets it only once the
  // buttons are live.
  if (on) buttons_.front()->setFocus();
}

void COverwriteDialog::reject() {
  if (answering_) QDialog::reject();
}

void COverwriteDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The countdown and the guard run from the moment the prompt is on screen.
  if (secondsLeft_ == kSeconds && !timer_.isActive()) {
    timer_.start();
    guard_.start();
  }
}

void COverwriteDialog::Choose(int choice) {
  choice_ = choice;
  // Only an answer by button stores the box; cancel leaves saveFlag_ false, so its tick is not
  // reported.
  saveFlag_ = saveBox_->isChecked();
  timer_.stop();
  accept();
}

void COverwriteDialog::Tick() {
  // Starting from 15, fourteen ticks redraw the label with 14 down to 1; the fifteenth reaches 0
  // and ends the prompt.
  if (--secondsLeft_ > 0) {
    secondsLabel_->setText(CountdownText(secondsLeft_));
    return;
  }
  // Nobody answered: auto-rename, and a tick in the box is not kept.
  timer_.stop();
  guard_.stop();
  choice_ = 1;
  timedOut_ = true;
  saveBox_->setChecked(saveFlag_);
  accept();
}

ExistingFileAnswer COverwriteDialog::Ask() {
  ExistingFileAnswer answer;
  // Accepted covers both rename and overwrite; choice_ tells them apart. After cancel choice_ is
  // still 0, so proceed has to be read first.
  answer.proceed = exec() == QDialog::Accepted;
  answer.autoRename = choice_ == 1;
  answer.remember = saveFlag_;
  answer.timedOut = timedOut_;
  return answer;
}

}  // namespace quaverly::ui
