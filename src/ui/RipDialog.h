#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <thread>
#include <vector>

#include "rip/RipJob.h"
#include "ui/DesktopServices.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quaverly::ui {

// Dialog 3036: the modeless window a rip job runs in. It owns the job and
// its worker thread (started when first shown); an 800 ms timer shows the
// job's state. Stop only raises the job's stop flag: the worker unlocks the
// tray and ejects on its own thread, and when it reports the end the
// dialog plays the completion sound and closes (deleting itself).
class CRipDialog : public QDialog {
  Q_OBJECT
 public:
  CRipDialog(std::vector<rip::RipTask> tasks, rip::RipJobSettings settings,
             std::unique_ptr<rip::ITrackExtractor> extractor, CompletionActions actions, QWidget* parent = nullptr,
             rip::EncoderFactory encoders = rip::CreateEncoder);
  ~CRipDialog() override;

  rip::RipState& state() { return job_->state(); }
  const rip::RipJob& job() const { return *job_; }
  // The summary shown when the rip ended, while it is open.
  QDialog* SummaryDialog() const { return summaryDialog_; }
  // The message the worker is showing, if any.
  QMessageBox* OpenMessage() const { return message_; }

 public slots:
  // The Stop button, Escape and the close box: asks the job to stop.
  void reject() override;

 signals:
  void ripFinished(bool success);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Bridge;

  void Refresh();
  void OnSetMode(rip::RipMode mode, int currentTask, int taskCount);
  void ShowWorkerMessage(const QString& text, const std::shared_ptr<struct MessageWait>& wait);
  void OnRipDone(bool success);

  CompletionActions actions_;
  std::unique_ptr<rip::ITrackExtractor> extractor_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<rip::RipJob> job_;

  QLabel* info_ = nullptr;      // 1026
  QLabel* times_ = nullptr;     // 1027
  QLabel* version_ = nullptr;   // 1028
  QLabel* peak_ = nullptr;      // 1040
  QLabel* jitter_ = nullptr;    // 1083
  QProgressBar* stepBar_ = nullptr;    // 1011
  QProgressBar* jitterBar_ = nullptr;  // 1012
  QPushButton* stop_ = nullptr;        // 2
  QPointer<QMessageBox> message_;
  QPlainTextEdit* proofs_ = nullptr;  // each track's proof
  std::vector<rip::TrackRecord> summary_;
  std::filesystem::path ripLog_;
  QPointer<QDialog> summaryDialog_;
  QElapsedTimer clock_;
  int timerId_ = 0;
  bool started_ = false;

  std::jthread worker_;  // last member: joined before anything it uses goes away

  void timerEvent(QTimerEvent* event) override;
};

}  // namespace quaverly::ui
