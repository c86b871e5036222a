/*
 * Fits windows to the available area of their screen, measuring with the frame included; a window
 * without a screen is left as it is.
 */
#include "ui/ScreenFit.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quaverly::ui {

int HeightOnScreen(const QWidget* window, int wanted) {
  const QScreen* screen = window->screen();
  if (!screen) return wanted;
  // Title bar and borders: with 30 pixels of them and an area 900 high, a wanted 1000 becomes 870.
  const int frameExtra = window->frameGeometry().height() - window->height();
  return std::max(1, std::min(wanted, screen->availableGeometry().height() - frameExtra));
}

void KeepOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  // The top-left corner wins when the window is larger than the area.
  const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  // QRect::bottom() is top + height - 1, hence the + 1.
  const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) window->move(x, y);
}

}  // namespace quaverly::ui
