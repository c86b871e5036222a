#pragma once
#include <QDialog>
#include <QTimer>
#include <chrono>

#include "common/ConversionDialog.h"

class QCheckBox;
class QLabel;

namespace quaverly::ui {

// The prompt for a target that already exists: auto-rename (the default),
// overwrite or cancel the job, optionally for the rest of the job. Left
// alone it counts down and ends as auto-rename without remembering.
class COverwriteDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSeconds = 15;

  explicit COverwriteDialog(const QString& message, std::chrono::milliseconds tick = std::chrono::seconds(1),
                            QWidget* parent = nullptr);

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

  QCheckBox* saveBox_ = nullptr;
  QLabel* secondsLabel_ = nullptr;
  QTimer timer_;
  int choice_ = 0;
  bool saveFlag_ = false;
  bool timedOut_ = false;
  int secondsLeft_ = kSeconds;
};

}  // namespace quaverly::ui
