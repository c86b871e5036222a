#pragma once
#include <atomic>
#include <QDialog>
#include <QString>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "common/ConversionDialog.h"
#include "pipeline/ConversionJob.h"
#include "ui/DesktopServices.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quaverly {
class CConverterApp;
}

namespace quaverly::ui {

class CBusyAnimation;

// The modal window a conversion job runs in. It builds the job and runs the
// worker on a thread it owns and joins when it is shown; the worker reports
// through a bridge that queues every update to this (the GUI) thread.
// Each file that converts takes a line: the first is the from/to text with
// the bar and its busy animation; when several files convert at once, one
// more line each (name, bar, percent) follows. Below them the job's bar,
// the files done and the time left.
class CProgressDialog : public QDialog {
  Q_OBJECT
 public:
  CProgressDialog(JobInput input, CConverterApp& app, CompletionActions actions, QWidget* parent = nullptr);
  ~CProgressDialog() override;

  bool LogExpanded() const { return expanded_; }
  const QString& AccumulatedLog() const { return log_; }
  int FullHeight() const { return fullHeight_; }
  int CollapsedHeight() const { return collapsedHeight_; }

 public slots:
  // Stop, the Escape key and the close box: ends a running job and closes.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class Bridge;

  void StartJob();
  void ToggleLog();
  void ApplyHeight();
  void AppendLog(const QString& text);
  void FileStarted(int fileIndex, const QString& fromTo);
  void ShowProgress(int fileIndex, const QString& percentText, int position);
  void SetBusy(int fileIndex, bool on);
  void FileFinished(int fileIndex);
  void ShowJobProgress(const JobProgressInfo& progress);
  // The line file `fileIndex` shows on, or -1.
  int LineOf(int fileIndex) const;
  ExistingFileAnswer AskExistingFile(const QString& message);
  void OnConversionDone();
  void ViewResults();

  JobInput input_;
  ConversionJob job_;
  CConverterApp& app_;
  CompletionActions actions_;

  QPushButton* stop_ = nullptr;
  QPushButton* advanced_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* fromTo_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* percent_ = nullptr;
  CBusyAnimation* busy_ = nullptr;
  QCheckBox* autoClose_ = nullptr;
  QCheckBox* shutDown_ = nullptr;
  QGroupBox* details_ = nullptr;
  QPlainTextEdit* logView_ = nullptr;
  QProgressBar* jobBar_ = nullptr;
  QLabel* jobPercent_ = nullptr;
  QLabel* jobText_ = nullptr;

  // The lines after the first, for files converting at the same time.
  struct FileLine {
    QLabel* name = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* percent = nullptr;
  };
  std::vector<FileLine> moreLines_;
  std::vector<int> lineFile_;  // the file on each line (0 = the first), -1 when free

  QString log_;               // everything appended during this job
  int rememberedScroll_ = -1;  // log position when the pane was collapsed
  bool expanded_ = false;
  int fullHeight_ = 0;
  int collapsedHeight_ = 0;
  bool started_ = false;
  bool stopped_ = false;  // Stop ended the job before its end was reported
  std::atomic<bool> cancelledAtPrompt_{false};  // "取消" at the existing-file prompt (worker thread)

  std::unique_ptr<Bridge> bridge_;
  std::jthread worker_;  // last member: joined before anything it uses goes away
};

}  // namespace quaverly::ui
