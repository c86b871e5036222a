/*
 * Lets the user drag a bar sideways while only a rubber band follows the pointer. Press, move and
 * release share dragging_, and the bar itself stays put: whoever receives moved() has to do the
 * layout.
 */
#include "ui/SplitterBar.h"

#include <QMouseEvent>

namespace quaverly::ui {

// The outline is the parent's child, so its geometry is in the same coordinates as y() and
// OutlineLeft().
CSplitterBar::CSplitterBar(QWidget* parent) : QWidget(parent), outline_(QRubberBand::Line, parent) {
  setCursor(Qt::SplitHCursor);
}

// Limits x to 120 and right - 568, then subtracts 3, half the bar's width, to centre it on the
// pointer. With right = 1000, x = 50 gives 117, x = 300 gives 297 and x = 900 gives 429.
int CSplitterBar::ClampedLeft(int x, int right) {
  if (x < 120) return 117;
  if (x >= right - 568) return right - 571;
  return x - 3;
}

int CSplitterBar::OutlineLeft(QMouseEvent* event) const {
  const QWidget* window = parentWidget();
  const int x = mapTo(window, event->position().toPoint()).x();
  return ClampedLeft(x, window->rect().right());
}

void CSplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  outline_.setGeometry(OutlineLeft(event), y(), kWidth, height());
  outline_.show();
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) outline_.setGeometry(OutlineLeft(event), y(), kWidth, height());
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  outline_.hide();
  emit moved(OutlineLeft(event));
}

}  // namespace quaverly::ui
