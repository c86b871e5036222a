/*
 * Draws an endless run of blocks moving left to right. Start resets and runs a 40 ms timer whose
 * ticks advance phase_ and request a repaint; paintEvent derives the position from phase_ alone.
 */
#include "ui/BusyAnimation.h"

#include <QPainter>

namespace quaverly::ui {
namespace {
constexpr int kBlocks = 5;
constexpr int kBlockWidth = 10;
constexpr int kGap = 3;
constexpr int kStep = 4;
}  // namespace

CBusyAnimation::CBusyAnimation(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  timer_.setInterval(40);
  connect(&timer_, &QTimer::timeout, this, [this] {
    phase_ += kStep;
    update();
  });
}

void CBusyAnimation::Start() {
  phase_ = 0;
  show();
  timer_.start();
}

void CBusyAnimation::Stop() {
  timer_.stop();
  hide();
}

void CBusyAnimation::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // A run of blocks sliding through the frame, one pixel inside its edge.
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  const int runWidth = kBlocks * (kBlockWidth + kGap);
  const int span = inner.width() + runWidth;
  if (span <= 0) return;
  // With an inner width of 200 the run is 5 × 13 = 65 wide and the span 265: phase 0 starts 65
  // pixels left of the edge, fully hidden, and phase 264 at pixel 199, after which it wraps.
  const int start = inner.left() - runWidth + phase_ % span;
  QPainter painter(this);
  painter.setClipRect(inner);
  const QColor color = palette().color(QPalette::Highlight);
  for (int i = 0; i < kBlocks; ++i)
    painter.fillRect(start + i * (kBlockWidth + kGap), inner.top() + 2, kBlockWidth, inner.height() - 4, color);
}

}  // namespace quaverly::ui
