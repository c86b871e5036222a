/*
 * Runs a conversion job behind a progress window. The first show event builds the job and starts a
 * worker thread; the worker calls a Bridge, which turns its reports into events for the GUI
 * thread, so the widgets are touched there alone. Files are mapped to display lines by FileStarted
 * and released by FileFinished; progress for a file without a line is dropped. Stop only requests
 * the stop and closes the window, and the destructor waits for the thread. A normal end arrives as
 * OnConversionDone, which closes the window or turns Stop into an exit button.
 */
#include "ui/ProgressDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/ConverterApp.h"
#include "common/ConversionDialog.h"
#include "pipeline/ConversionWorker.h"
#include "pipeline/JobProgress.h"
#include "ui/BusyAnimation.h"
#include "ui/ControlIds.h"
#include "ui/DesktopOpener.h"
#include "ui/OverwriteDialog.h"
#include "ui/ScreenFit.h"

namespace quaverly::ui {
namespace {

// The stop button's text doubles as the job's state: reject takes kStopText to mean that the job
// still runs, and OnConversionDone swaps in kExitText. Changing the text elsewhere would break
// that test.
const QString kStopText = QStringLiteral("停止");
const QString kExitText = QStringLiteral("退出");
const QString kExpandedText = QStringLiteral("<< 高级");
const QString kCollapsedText = QStringLiteral("高级 >>");
const QString kWaitingText = QStringLiteral("正在转换文件。请稍等...");
constexpr int kDesignedFullHeight = 480;
constexpr int kDesignedWidth = 520;

}  // namespace

// The worker's view of the dialog. Every call is queued to the GUI thread;
// the progress bars' updates are coalesced so a fast copy cannot flood the
// queue, and the existing-file question waits for its answer (or for Stop).
// Several conversion threads may call at once.
class CProgressDialog::Bridge : public IConversionDialog {
 public:
  explicit Bridge(CProgressDialog* dialog) : dialog_(dialog) {}

  std::stop_token stop;  // set on the worker thread before the job runs

  void SetStatusText(const std::string& text) override {
    Post([d = dialog_, t = QString::fromStdString(text)] { d->status_->setText(t); });
  }
  void SetFromToText(int fileIndex, const std::string& text) override {
    Post([d = dialog_, fileIndex, t = QString::fromStdString(text)] { d->FileStarted(fileIndex, t); });
  }
  void AppendLog(const std::string& text) override {
    Post([d = dialog_, t = QString::fromStdString(text)] { d->AppendLog(t); });
  }
  void SetPercentText(int fileIndex, const std::string& text) override {
    {
      // Only the newest text per file is kept. The lock has to be released before PostProgress is
      // called, because that takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      files_[fileIndex].percentText = QString::fromStdString(text);
    }
    PostProgress();
  }
  void SetProgressPos(int fileIndex, int percent) override {
    {
      std::lock_guard lock(mutex_);
      files_[fileIndex].position = percent;
    }
    PostProgress();
  }
  void SetBusy(int fileIndex, bool on) override {
    Post([d = dialog_, fileIndex, on] { d->SetBusy(fileIndex, on); });
  }
  void FileFinished(int fileIndex) override {
    // Queued after any progress of the file still waiting.
    Post([d = dialog_, fileIndex] { d->FileFinished(fileIndex); });
  }
  void SetJobProgress(const JobProgressInfo& progress) override {
    {
      std::lock_guard lock(mutex_);
      job_ = progress;
    }
    PostProgress();
  }
  ExistingFileAnswer AskExistingFile(const std::string& message) override {
    struct Pending {
      std::mutex mutex;
      std::condition_variable_any answered;
      bool done = false;
      ExistingFileAnswer answer;
    };
    // Shared by the waiting thread and the queued lambda: after a stop this function returns at
    // once, while the lambda may still run later and write its answer, which a local Pending would
    // not survive.
    auto pending = std::make_shared<Pending>();
    Post([d = dialog_, pending, text = QString::fromStdString(message)] {
      const ExistingFileAnswer answer = d->AskExistingFile(text);
      std::lock_guard lock(pending->mutex);
      pending->answer = answer;
      pending->done = true;
      pending->answered.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    // The wait returns the predicate's value, so it is false only when stop was requested and no
    // answer had come. An answer that is already there wins over the stop.
    if (!pending->answered.wait(lock, stop, [&] { return pending->done; })) {
      ExistingFileAnswer stopped;
      stopped.proceed = false;
      return stopped;
    }
    return pending->answer;
  }
  void ConversionDone() override {
    Post([d = dialog_] { d->OnConversionDone(); });
  }

 private:
  struct FileProgress {
    QString percentText;
    int position = 0;
  };

  template <class F>
  void Post(F&& f) {
    // dialog_ is the receiver, so the functor runs on the dialog's thread, in the order posted,
    // and Qt discards it if the dialog is destroyed first.
    QMetaObject::invokeMethod(dialog_, std::forward<F>(f), Qt::QueuedConnection);
  }
  // At most one progress event is in the queue. If a file reports 10, 11 and 12 before the GUI
  // thread gets to it, the first call posts the event, the other two return at the flag, and the
  // event draws 12 once.
  void PostProgress() {
    {
      std::lock_guard lock(mutex_);
      if (progressQueued_) return;
      progressQueued_ = true;
    }
    Post([this] {
      std::map<int, FileProgress> files;
      std::optional<JobProgressInfo> job;
      {
        std::lock_guard lock(mutex_);
        // The values are taken and the flag is cleared under one lock, so a report that comes
        // later finds the flag down and posts a new event instead of being left undrawn. The
        // widgets are updated after the lock is gone, so workers are not held up by it.
        files.swap(files_);
        job.swap(job_);
        progressQueued_ = false;
      }
      for (const auto& [index, file] : files) dialog_->ShowProgress(index, file.percentText, file.position);
      if (job) dialog_->ShowJobProgress(*job);
    });
  }

  CProgressDialog* dialog_;
  std::mutex mutex_;
  std::map<int, FileProgress> files_;  // waiting to be shown
  std::optional<JobProgressInfo> job_;
  bool progressQueued_ = false;
};

CProgressDialog::CProgressDialog(JobInput input, CConverterApp& app, CompletionActions actions, QWidget* parent)
    : QDialog(parent), input_(std::move(input)), app_(app), actions_(std::move(actions)) {
  setWindowTitle(QStringLiteral("Quaverly"));

  status_ = new QLabel(QStringLiteral("正在转换..."), this);
  SetControlId(status_, 1080);
  fromTo_ = new QLabel(kWaitingText, this);
  SetControlId(fromTo_, 1060);
  fromTo_->setTextFormat(Qt::PlainText);
  // Two lines are reserved from the start, because the collapsed height is worked out once from
  // this layout's size hint.
  fromTo_->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
  fromTo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // The bar and its percent share a place with the busy animation's frame.
  auto* barRow = new QWidget(this);
  bar_ = new QProgressBar(barRow);
  SetControlId(bar_, 1030);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  percent_ = new QLabel(QStringLiteral("0%"), barRow);
  SetControlId(percent_, 1079);
  percent_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
  auto* barLayout = new QHBoxLayout(barRow);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->addWidget(bar_, 1);
  barLayout->addWidget(percent_);
  busy_ = new CBusyAnimation(this);
  SetControlId(busy_, 1096);
  auto* barHost = new QWidget(this);
  auto* stack = new QStackedLayout(barHost);
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->addWidget(barRow);
  stack->addWidget(busy_);
  busy_->hide();
  barHost->setFixedHeight(22);

  // One more line for each file that may convert beside the first.
  const int lines = std::max(1, std::min<int>(ConversionsAtOnce(app_.settings()),
                                              static_cast<int>(input_.sources.size())));
  // One slot for each line, the first included, while moreLines_ holds one entry fewer. With four
  // conversions at once and three sources lines is 3, so lineFile_ gets three slots and moreLines_
  // two; with no sources lines is still 1.
  lineFile_.assign(static_cast<std::size_t>(lines), -1);
  auto* moreLines = new QGridLayout;
  moreLines->setContentsMargins(0, 0, 0, 0);
  for (int i = 1; i < lines; ++i) {
    FileLine line;
    line.name = new QLabel(this);
    line.name->setObjectName(QStringLiteral("fileName%1").arg(i));
    line.name->setTextFormat(Qt::PlainText);
    line.name->setMinimumWidth(1);
    line.bar = new QProgressBar(this);
    line.bar->setObjectName(QStringLiteral("fileBar%1").arg(i));
    line.bar->setRange(0, 100);
    line.bar->setValue(0);
    line.bar->setTextVisible(false);
    line.bar->setFixedWidth(160);
    line.percent = new QLabel(QStringLiteral("0%"), this);
    line.percent->setObjectName(QStringLiteral("filePercent%1").arg(i));
    line.percent->setMinimumWidth(percent_->minimumWidth());
    moreLines->addWidget(line.name, i - 1, 0);
    moreLines->addWidget(line.bar, i - 1, 1);
    moreLines->addWidget(line.percent, i - 1, 2);
    moreLines_.push_back(line);
  }
  moreLines->setColumnStretch(0, 1);

  // The whole job: its bar over the source bytes, files done and time left.
  auto* jobLabel = new QLabel(QStringLiteral("总计进度:"), this);
  SetControlId(jobLabel, 1077);
  jobBar_ = new QProgressBar(this);
  SetControlId(jobBar_, 1031);
  jobBar_->setRange(0, 1000);
  jobBar_->setValue(0);
  jobBar_->setTextVisible(false);
  jobPercent_ = new QLabel(QStringLiteral("0%"), this);
  SetControlId(jobPercent_, 1078);
  jobPercent_->setMinimumWidth(percent_->minimumWidth());
  jobText_ = new QLabel(this);
  jobText_->setObjectName(QStringLiteral("jobProgressText"));
  auto* jobRow = new QHBoxLayout;
  jobRow->addWidget(jobLabel);
  jobRow->addWidget(jobBar_, 1);
  jobRow->addWidget(jobPercent_);

  autoClose_ = new QCheckBox(QStringLiteral("转换完成后关闭"), this);
  SetControlId(autoClose_, 1007);
  shutDown_ = new QCheckBox(QStringLiteral("转换完成后关机"), this);
  SetControlId(shutDown_, 1008);

  advanced_ = new QPushButton(kCollapsedText, this);
  SetControlId(advanced_, 1036);
  auto* view = new QPushButton(QStringLiteral("查看结果"), this);
  SetControlId(view, 1038);
  stop_ = new QPushButton(kStopText, this);
  SetControlId(stop_, 1037);
  // Enter must not stop a job by accident.
  for (QPushButton* b : {advanced_, view, stop_}) b->setAutoDefault(false);

  details_ = new QGroupBox(QStringLiteral("详细信息"), this);
  logView_ = new QPlainTextEdit(details_);
  SetControlId(logView_, 1043);
  logView_->setReadOnly(true);
  auto* detailsLayout = new QVBoxLayout(details_);
  detailsLayout->addWidget(logView_);

  auto* checks = new QHBoxLayout;
  checks->addWidget(autoClose_);
  checks->addWidget(shutDown_);
  checks->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(advanced_);
  buttons->addStretch();
  buttons->addWidget(view);
  buttons->addWidget(stop_);

  auto* top = new QVBoxLayout;
  top->addWidget(status_);
  top->addWidget(fromTo_);
  top->addWidget(barHost);
  top->addLayout(moreLines);
  top->addLayout(jobRow);
  top->addWidget(jobText_);
  top->addLayout(checks);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(details_, 1);

  connect(stop_, &QPushButton::clicked, this, &CProgressDialog::reject);
  connect(advanced_, &QPushButton::clicked, this, &CProgressDialog::ToggleLog);
  connect(view, &QPushButton::clicked, this, &CProgressDialog::ViewResults);

  // The collapsed window keeps the top third of the designed height; the
  // designed height grows when the fonts need more room for the top part.
  const QMargins m = layout->contentsMargins();
  const int topHeight = top->sizeHint().height() + m.top() + m.bottom();
  // The loop enlarges the height until the part left after taking off 67 percent holds the top. At
  // 480 that part is 480 - 321 = 159; a top of 200 needs 604, since 604 - 404 = 200 while 603
  // leaves 199. The part left is then the collapsed height.
  fullHeight_ = kDesignedFullHeight;
  while (fullHeight_ - static_cast<int>(0.67 * fullHeight_) < topHeight) ++fullHeight_;
  collapsedHeight_ = fullHeight_ - static_cast<int>(0.67 * fullHeight_);
  setFixedWidth(std::max(kDesignedWidth, layout->sizeHint().width()));

  autoClose_->setChecked(app_.profile().GetInt("AutoClose", 0) != 0);
  expanded_ = app_.profile().GetInt("Progress", 0) != 0;
  advanced_->setText(expanded_ ? kExpandedText : kCollapsedText);
  ApplyHeight();
}

CProgressDialog::~CProgressDialog() {
  // The join blocks the GUI thread, so a worker waiting at the existing-file question could no
  // longer get an answer; the stop request wakes it first. The thread must end before bridge_ and
  // job_ go, as it uses both.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  app_.profile().SetInt("Progress", expanded_ ? 1 : 0);
  app_.profile().SetInt("AutoClose", autoClose_->isChecked() ? 1 : 0);
}

void CProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!started_) {
    started_ = true;
    StartJob();
  }
}

void CProgressDialog::StartJob() {
  log_.clear();
  rememberedScroll_ = -1;
  status_->setText(QStringLiteral("正在转换..."));
  job_ = BuildConversionJob(input_);
  ShowJobProgress({0, static_cast<int>(job_.size()), 0, -1});
  // job_ and bridge_ are set before the thread starts, because its lambda reads both through this
  // without a lock.
  bridge_ = std::make_unique<Bridge>(this);
  // The settings are copied here, on the GUI thread that writes them.
  ConversionWorker worker(app_.paths().programDir, app_.settings());
  worker_ = std::jthread([this, worker = std::move(worker)](std::stop_token stop) mutable {
    bridge_->stop = stop;
    worker.Run(job_, *bridge_, stop);
  });
}

void CProgressDialog::reject() {
  // While the job runs, stopped_ makes a late OnConversionDone return without effect. Nothing is
  // waited for here; the thread is joined in the destructor. After the end the button shows
  // kExitText and this only closes the window.
  if (stop_->text() == kStopText) {
    stopped_ = true;
    worker_.request_stop();
  }
  QDialog::reject();
}

void CProgressDialog::ApplyHeight() {
  details_->setVisible(expanded_);
  setFixedHeight(HeightOnScreen(this, expanded_ ? fullHeight_ : collapsedHeight_));
  if (QLayout* l = layout()) l->activate();
  KeepOnScreen(this);
}

void CProgressDialog::ToggleLog() {
  if (expanded_) {
    rememberedScroll_ = logView_->verticalScrollBar()->value();
    expanded_ = false;
    advanced_->setText(kCollapsedText);
    ApplyHeight();
    return;
  }
  expanded_ = true;
  advanced_->setText(kExpandedText);
  ApplyHeight();
  // While collapsed the view got no text, so it is refilled from log_. The scroll value comes
  // after the text, since a scroll bar clamps to its current range; -1, nothing remembered,
  // becomes 0, the top.
  logView_->setPlainText(log_);
  logView_->verticalScrollBar()->setValue(std::max(rememberedScroll_, 0));
  rememberedScroll_ = -1;
}

void CProgressDialog::AppendLog(const QString& text) {
  log_ += text;
  if (!expanded_) return;
  // The user may have put the cursor elsewhere, so it goes to the end first. insertPlainText adds
  // no line break, so the text has to bring its own.
  logView_->moveCursor(QTextCursor::End);
  logView_->insertPlainText(text);
  logView_->ensureCursorVisible();
}

int CProgressDialog::LineOf(int fileIndex) const {
  for (std::size_t i = 0; i < lineFile_.size(); ++i)
    if (lineFile_[i] == fileIndex) return static_cast<int>(i);
  return -1;
}

void CProgressDialog::FileStarted(int fileIndex, const QString& fromTo) {
  // The first free line; the first line keeps the last file's text until
  // another file takes it.
  const auto free = std::find(lineFile_.begin(), lineFile_.end(), -1);
  const int line = free == lineFile_.end() ? 0 : static_cast<int>(free - lineFile_.begin());
  lineFile_[static_cast<std::size_t>(line)] = fileIndex;
  if (line == 0) {
    fromTo_->setText(fromTo);
    return;
  }
  const FileLine& l = moreLines_[static_cast<std::size_t>(line - 1)];
  // "从: <source>" names the file; the target is in the log.
  QString name = fromTo.section(QLatin1Char('\n'), 0, 0);
  l.name->setText(name);
  l.bar->setRange(0, 100);
  l.bar->setValue(0);
  l.percent->setText(QStringLiteral("0%"));
}

void CProgressDialog::ShowProgress(int fileIndex, const QString& percentText, int position) {
  const int line = LineOf(fileIndex);
  if (line < 0) return;
  QLabel* percent = line == 0 ? percent_ : moreLines_[static_cast<std::size_t>(line - 1)].percent;
  QProgressBar* bar = line == 0 ? bar_ : moreLines_[static_cast<std::size_t>(line - 1)].bar;
  // An empty text means that only the position was reported since the last event, so the label
  // stays as it is.
  if (!percentText.isEmpty()) percent->setText(percentText);
  bar->setValue(std::clamp(position, 0, 100));
}

void CProgressDialog::SetBusy(int fileIndex, bool on) {
  const int line = LineOf(fileIndex);
  if (line > 0) {
    // A line of its own shows a bar without an end while the engine works.
    const FileLine& l = moreLines_[static_cast<std::size_t>(line - 1)];
    // Qt draws a bar whose range is 0 to 0 as a moving busy indicator.
    l.bar->setRange(0, on ? 0 : 100);
    l.percent->setVisible(!on);
    return;
  }
  if (line < 0) return;
  bar_->setVisible(!on);
  percent_->setVisible(!on);
  if (on)
    busy_->Start();
  else
    busy_->Stop();
}

void CProgressDialog::FileFinished(int fileIndex) {
  const int line = LineOf(fileIndex);
  // Only the slot is freed; the widgets keep their last values until FileStarted hands the line
  // out again.
  if (line >= 0) lineFile_[static_cast<std::size_t>(line)] = -1;
}

void CProgressDialog::ShowJobProgress(const JobProgressInfo& progress) {
  // The bar takes thousandths, as its range is 0 to 1000, while the label is cut to whole
  // percents: 457 sets the bar to 457 and shows 45%.
  jobBar_->setValue(progress.permille);
  jobPercent_->setText(QStringLiteral("%1%").arg(progress.permille / 10));
  jobText_->setText(QString::fromStdString(JobProgressText(progress)));
}

ExistingFileAnswer CProgressDialog::AskExistingFile(const QString& message) {
  // The question was queued, so Stop may have come in between; then no prompt is opened.
  if (worker_.get_stop_token().stop_requested()) {
    ExistingFileAnswer stopped;
    stopped.proceed = false;
    return stopped;
  }
  // Modal for the whole application, without an owner.
  COverwriteDialog prompt(message);
  const ExistingFileAnswer answer = prompt.Ask();
  if (!answer.proceed) cancelledAtPrompt_ = true;
  return answer;
}

void CProgressDialog::OnConversionDone() {
  // After Stop the window has already been closed, so the sound and the shutdown are skipped too.
  if (stopped_) return;
  // The line above the summary no longer asks the user to wait.
  if (cancelledAtPrompt_)
    fromTo_->setText(QStringLiteral("转换已取消。"));
  else if (fromTo_->text() == kWaitingText)
    fromTo_->clear();
  // The worker has written its summary and only releases its resources now.
  if (autoClose_->isChecked())
    done(QDialog::Accepted);
  else
    stop_->setText(kExitText);
  // done() returns here after hiding the window, so these run with or without auto-close.
  if (actions_.playSound) actions_.playSound();
  if (shutDown_->isChecked() && actions_.shutDown) actions_.shutDown(this);
}

void CProgressDialog::ViewResults() {
  namespace fs = std::filesystem;
  std::string folder;
  if (!input_.sameFolder) {
    folder = input_.outputFolder;
  } else if (!input_.sources.empty()) {
    std::error_code ec;
    // The error_code form reports a failed lookup as not existing instead of throwing. A first
    // source /music/a.wav opens /music; if it is gone, folder stays empty and nothing is opened.
    if (fs::exists(input_.sources.front(), ec)) folder = fs::path(input_.sources.front()).parent_path().string();
  }
  if (!folder.empty()) OpenWithDesktop(QString::fromStdString(folder), this);
}

}  // namespace quaverly::ui
