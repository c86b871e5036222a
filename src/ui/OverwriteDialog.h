#pragma once
#include <QDialog>
#include <QTimer>
#include <chrono>
#include <vector>

#include "common/ConversionDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quaverly::ui {

// The prompt for a target that already exists: auto-rename (the default),
// overwrite or cancel the job, optionally for the rest of the job. Left
// alone it counts down and ends as auto-rename without remembering. For a
// moment after it opens it takes no answer, so that a click or key meant
// for the previous prompt cannot answer this one.
class COverwriteDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSeconds = 15;
  static constexpr std::chrono::milliseconds kGuard{600};

  explicit COverwriteDialog(const QString& message, std::chrono::milliseconds tick = std::chrono::seconds(1),
                            std::chrono::milliseconds guard = kGuard, QWidget* parent = nullptr);

  // "15 秒后自动重命名" and so on.
  static QString CountdownText(int seconds);
  // Escape and the close box: cancel, once the guard time is over.
  void reject() override;

  // Runs the prompt modally and reports the answer.
  ExistingFileAnswer Ask();

  int choice() const { return choice_; }  // 1 auto-rename, 0 overwrite
  bool saveForTask() const { return saveFlag_; }
  bool timedOut() const { return timedOut_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Tick();
  void Choose(int choice);
  void SetAnswering(bool on);

  QCheckBox* saveBox_ = nullptr;
  QLabel* secondsLabel_ = nullptr;
  QTimer timer_;
  QTimer guard_;
  bool answering_ = false;
  std::vector<QPushButton*> buttons_;
  int choice_ = 0;
  bool saveFlag_ = false;
  bool timedOut_ = false;
  int secondsLeft_ = kSeconds;
};

}  // namespace quaverly::ui
