/*
 * Builds the window that lists a rip's records, one line each, under a summary text. The
 * constructor does all the work: it turns the records and both paths into strings of its own, so
 * the window can outlive what it was given. After that only the button connections act.
 */
#include "ui/RipSummaryDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "rip/RipLog.h"
#include "ui/DesktopOpener.h"

namespace quaverly::ui {

QString TrackProofLine(const rip::TrackRecord& r) {
  // The number goes in first, then both texts in a single arg() call: a file name that contains
  // "%3" is therefore not taken for a placeholder.
  QString line = QStringLiteral("音轨 %1: %2 — %3")
                     .arg(r.trackNumber)
                     .arg(QString::fromStdString(r.fileName), QString::fromStdString(rip::StatusText(r)));
  if (r.accurateRip) line += QStringLiteral(" (AccurateRip: %1)").arg(QString::fromStdString(r.accurateRip->text));
  return line;
}

CRipSummaryDialog::CRipSummaryDialog(const std::vector<rip::TrackRecord>& records,
                                     const std::filesystem::path& folder, const std::filesystem::path& ripLog,
                                     QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quaverly"));
  // Closing deletes the object, so it must be created with new, and a pointer kept elsewhere has
  // to notice the deletion, as a QPointer does.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto* summary = new QLabel(QString::fromStdString(rip::ProofSummary(records)), this);
  summary->setObjectName(QStringLiteral("summary"));
  // Without this the label would guess the format and could render text that looks like markup.
  summary->setTextFormat(Qt::PlainText);
  auto* tracks = new QPlainTextEdit(this);
  tracks->setObjectName(QStringLiteral("tracks"));
  tracks->setReadOnly(true);
  for (const rip::TrackRecord& r : records) tracks->appendPlainText(TrackProofLine(r));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  auto* openFolder = buttons->addButton(QStringLiteral("打开文件夹"), QDialogButtonBox::ActionRole);
  openFolder->setObjectName(QStringLiteral("openFolder"));
  // An empty path leaves its button visible but disabled.
  openFolder->setEnabled(!folder.empty());
  auto* openLog = buttons->addButton(QStringLiteral("打开日志"), QDialogButtonBox::ActionRole);
  openLog->setObjectName(QStringLiteral("openLog"));
  openLog->setEnabled(!ripLog.empty());
  // The slots run long after the constructor returns, so they capture these copies by value and
  // not the reference parameters.
  const QString folderText = QString::fromStdString(folder.string());
  const QString logText = QString::fromStdString(ripLog.string());
  connect(openFolder, &QPushButton::clicked, this, [this, folderText] { OpenWithDesktop(folderText, this); });
  connect(openLog, &QPushButton::clicked, this, [this, logText] { OpenWithDesktop(logText, this); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary);
  layout->addWidget(tracks);
  layout->addWidget(buttons);
  setMinimumWidth(520);
}

}  // namespace quaverly::ui
