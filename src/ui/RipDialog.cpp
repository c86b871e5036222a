/*
 * Rips CD tracks behind a window that does not block the application. The first show event starts
 * the job on a thread and a timer; at each timer tick Refresh reads the job's shared state and
 * draws it. Messages, track proofs and the end come through Bridge as events for the GUI thread.
 * Stop only sets the request in that state, and the window stays until the job reports its end to
 * OnRipDone, which opens a summary if a track was ripped without a stop, and closes the window.
 */
#include "ui/RipDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "ui/ControlIds.h"
#include "ui/RipSummaryDialog.h"

namespace quaverly::ui {

// A message the worker waits on until it is closed or Stop is pressed.
struct MessageWait {
  std::mutex mutex;
  std::condition_variable_any closed;
  // Guarded by mutex; it lets the worker see that a message was closed before its wait began.
  bool done = false;
};

namespace {

constexpr int kRefreshMs = 800;

// Negative times count as zero. 3725000 ms are 3725 s and give 01:02:05.
QString Clock(qint64 ms) {
  const qint64 s = std::max<qint64>(ms, 0) / 1000;
  return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// 32767 is full scale: 0.00 dB and 100 %. A peak of 16384 gives -6.02 dB and 50 %, and 0, which
// has no logarithm, is shown as -96.
QString PeakText(int peak) {
  const double db = peak > 0 ? 20 * std::log10(peak / 32767.0) : -96.0;
  return QString::asprintf("峰值 %4.2f dB = %3d %%", db, peak * 100 / 32767);
}

}  // namespace

// The worker's view of the dialog: every call is queued to the GUI thread;
// a message waits for the user, or for Stop.
class CRipDialog::Bridge : public rip::IRipDialog {
 public:
  explicit Bridge(CRipDialog* dialog) : dialog_(dialog) {}

  void SetMode(rip::RipMode mode, int currentTask, int taskCount) override {
    Post([d = dialog_, mode, currentTask, taskCount] { d->OnSetMode(mode, currentTask, taskCount); });
  }
  void StatusLine(const std::string&) override {}
  void ShowMessage(const std::string& text) override {
    const std::stop_token stop = dialog_->state().stopSource.get_token();
    if (stop.stop_requested()) return;
    // A stop can end the worker's wait while the box is still open, so the box's release function
    // holds its own share of this.
    auto wait = std::make_shared<MessageWait>();
    Post([d = dialog_, wait, t = QString::fromStdString(text)] { d->ShowWorkerMessage(t, wait); });
    std::unique_lock lock(wait->mutex);
    wait->closed.wait(lock, stop, [&] { return wait->done; });
  }
  void TrackChecked(const rip::TrackRecord& record) override {
    Post([d = dialog_, line = TrackProofLine(record)] { d->proofs_->appendPlainText(line); });
  }
  void RipSummary(const std::vector<rip::TrackRecord>& records, const std::filesystem::path& log) override {
    // Records and log are copied because the lambda runs after this call may have returned.
    // OnRipDone reads them, so the job has to report the summary before the end.
    Post([d = dialog_, records, log] {
      d->summary_ = records;
      d->ripLog_ = log;
    });
  }
  void RipDone(bool success) override {
    Post([d = dialog_, success] { d->OnRipDone(success); });
  }

 private:
  template <class F>
  void Post(F&& f) {
    QMetaObject::invokeMethod(dialog_, std::forward<F>(f), Qt::QueuedConnection);
  }
  CRipDialog* dialog_;
};

// job_ is built from *extractor_ and *bridge_, so the class has to declare both before job_;
// members are set up in declaration order, not in the order of this list.
CRipDialog::CRipDialog(std::vector<rip::RipTask> tasks, rip::RipJobSettings settings,
                       std::unique_ptr<rip::ITrackExtractor> extractor, CompletionActions actions, QWidget* parent,
                       rip::EncoderFactory encoders)
    : QDialog(parent),
      actions_(std::move(actions)),
      extractor_(std::move(extractor)),
      bridge_(std::make_unique<Bridge>(this)),
      job_(std::make_unique<rip::RipJob>(std::move(tasks), std::move(settings), *extractor_, *bridge_,
                                         std::move(encoders))) {
  setWindowTitle(QStringLiteral("Quaverly"));
  // done() deletes the window through this flag, so a caller must not use a plain pointer to it
  // after the rip has ended.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);

  auto* reading = WithId(new QLabel(QStringLiteral("正在读取"), this), 1034);
  stepBar_ = WithId(new QProgressBar(this), 1011);
  stepBar_->setRange(0, 100);
  stepBar_->setTextVisible(false);
  jitterBar_ = WithId(new QProgressBar(this), 1012);
  jitterBar_->setRange(0, 100);
  jitterBar_->setValue(50);
  jitterBar_->setTextVisible(false);
  auto* nominal = WithId(new QLabel(QStringLiteral("标称"), this), 1068);
  auto* minimum = WithId(new QLabel(QStringLiteral("最小"), this), 1069);
  auto* maximum = WithId(new QLabel(QStringLiteral("最大"), this), 1070);
  info_ = WithId(new QLabel(this), 1026);
  times_ = WithId(new QLabel(this), 1027);
  version_ = WithId(new QLabel(QStringLiteral("Brondel Version ") + QStringLiteral(QUAVERLY_VERSION), this), 1028);
  peak_ = WithId(new QLabel(PeakText(0), this), 1040);
  jitter_ = WithId(new QLabel(QStringLiteral("抖动错误"), this), 1083);
  auto* converting = WithId(new QLabel(QStringLiteral("正在转换文件。请稍等..."), this), 1060);
  stop_ = WithId(new QPushButton(QStringLiteral("停止"), this), 2);
  stop_->setAutoDefault(false);
  connect(stop_, &QPushButton::clicked, this, &CRipDialog::reject);
  for (QLabel* l : {info_, times_, version_, peak_, jitter_}) l->setTextFormat(Qt::PlainText);
  // Each track's proof as soon as it is known.
  proofs_ = new QPlainTextEdit(this);
  proofs_->setObjectName(QStringLiteral("proofs"));
  proofs_->setReadOnly(true);
  proofs_->setMaximumHeight(90);

  auto* jitterScale = new QHBoxLayout;
  jitterScale->addWidget(minimum);
  jitterScale->addStretch();
  jitterScale->addWidget(nominal);
  jitterScale->addStretch();
  jitterScale->addWidget(maximum);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(version_);
  buttons->addStretch();
  buttons->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(converting);
  layout->addWidget(info_);
  layout->addWidget(reading);
  layout->addWidget(stepBar_);
  layout->addWidget(times_);
  layout->addWidget(peak_);
  layout->addWidget(jitter_);
  layout->addWidget(jitterBar_);
  layout->addLayout(jitterScale);
  layout->addWidget(proofs_);
  layout->addLayout(buttons);
  setMinimumWidth(440);
}

CRipDialog::~CRipDialog() {
  // Closed before the job ended (the application quits): stop and join.
  state().RequestStop();
  // The thread holds a bare pointer to the job, so it has to end before job_ goes. The stop
  // request also ends a wait in ShowMessage, which this blocked thread could no longer answer.
  if (worker_.joinable()) worker_.join();
}

void CRipDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  clock_.start();
  timerId_ = startTimer(kRefreshMs);
  // The lambda takes no stop token, so jthread's own stop request does nothing here; stopping goes
  // through state().
  worker_ = std::jthread([job = job_.get()] { job->RipFunc(); });
}

void CRipDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timerId_) Refresh();
}

void CRipDialog::reject() {
  // Never waits: the worker ends its step and reports.
  state().RequestStop();
  // QDialog::reject is not called, so the window stays up until OnRipDone.
  stop_->setEnabled(false);
  if (message_) message_->close();
}

void CRipDialog::OnSetMode(rip::RipMode, int currentTask, int taskCount) {
  // Elapsed time and estimate belong to the current step, so the clock starts again with each mode
  // report.
  clock_.restart();
  setWindowTitle(QString::asprintf("Ripping CD (%d / %d)...", currentTask + 1, taskCount));
  Refresh();
}

void CRipDialog::Refresh() {
  const rip::RipState& s = job_->state();
  const int percent = std::clamp(s.percent.load(), 0, 100);
  const qint64 elapsed = clock_.elapsed();
  // A linear estimate from the step's percent so far.
  const qint64 estimated = percent > 0 ? elapsed * 100 / percent : 0;
  times_->setText(QStringLiteral("逝去时间 %1 ; 剩余时间 %2 ; 估计时间 %3")
                      .arg(Clock(elapsed), Clock(estimated - elapsed), Clock(estimated)));
  const int track = s.currentTrack;
  const int file = s.currentTask + 1;
  const int files = s.taskCount;
  stepBar_->setValue(percent);
  // A mode sets only the labels it has values for, so the others keep their last text; peak_ shows
  // the normalising factor while converting.
  switch (s.mode.load()) {
    case rip::RipMode::kExtracting:
      info_->setText(QString::asprintf("正在提取音轨 %d ( %d %% 已完成，文件 %d/%d)", track, percent, file, files));
      jitterBar_->setValue(std::clamp(s.jitterPosition.load(), 0, 100));
      peak_->setText(PeakText(s.peak));
      jitter_->setText(QString::asprintf("抖动 (错误: %d)", s.jitterErrors.load()));
      break;
    case rip::RipMode::kConverting:
      info_->setText(QString::asprintf("正在转换音轨 %d ( %d %% 已完成，文件 %d/%d)", track, percent, file, files));
      peak_->setText(QString::asprintf("规格化因数为 %7.4f x", s.factor.load()));
      break;
    case rip::RipMode::kNormalising:
      info_->setText(QString::asprintf("正在规格化音轨 %d ( %d %% 已完成，文件 %d/%d)", track, percent, file, files));
      break;
    case rip::RipMode::kPeakSearch:
      info_->setText(QString::asprintf("正在决定峰值音轨 %d ( %d %% 已完成，文件 %d/%d)", track, percent, file, files));
      peak_->setText(PeakText(s.peak));
      break;
    case rip::RipMode::kIdle:
      break;
  }
}

void CRipDialog::ShowWorkerMessage(const QString& text, const std::shared_ptr<MessageWait>& wait) {
  const auto release = [wait] {
    std::lock_guard lock(wait->mutex);
    wait->done = true;
    wait->closed.notify_all();
  };
  // Stop may have come while the call was queued; the worker is then released without a box.
  if (state().aborted()) {
    release();
    return;
  }
  // Not modal: Stop stays in reach while the message is up.
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quaverly"), text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  // Closing the box deletes it, so its destruction releases the worker whichever way it was
  // closed.
  connect(box, &QObject::destroyed, this, release);
  message_ = box;
  box->show();
}

void CRipDialog::OnRipDone(bool success) {
  if (message_) message_->close();
  // The timer ends first, then one last Refresh draws the final state.
  killTimer(timerId_);
  timerId_ = 0;
  Refresh();
  if (actions_.playSound) actions_.playSound();
  // The rip's outcome stays on screen after this window goes.
  const bool ripped = std::any_of(summary_.begin(), summary_.end(), [](const rip::TrackRecord& r) { return r.ripped; });
  if (ripped && !state().aborted()) {
    const std::filesystem::path folder = job_->tasks().empty() ? std::filesystem::path()
                                                               : job_->tasks().front().targetPath.parent_path();
    // The parent is this window's parent, because this window is deleted after done() and would
    // take a child with it.
    summaryDialog_ = new CRipSummaryDialog(summary_, folder, ripLog_, parentWidget());
    summaryDialog_->show();
  }
  emit ripFinished(success);
  done(success ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace quaverly::ui
