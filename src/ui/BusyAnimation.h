#pragma once
#include <QFrame>
#include <QTimer>

namespace quaverly::ui {

// A looping animation in a frame, shown in place of the progress bar while
// a file goes through the media engine, whose progress is not known.
class CBusyAnimation : public QFrame {
  Q_OBJECT
 public:
  explicit CBusyAnimation(QWidget* parent = nullptr);

  void Start();
  void Stop();
  bool IsRunning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int phase_ = 0;
};

}  // namespace quaverly::ui
