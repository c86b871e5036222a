#pragma once
#include <QRubberBand>
#include <QWidget>
#include <functional>

namespace quaverly::ui {

// The 6-pixel bar between the folder tree and the file list. Dragging shows
// the outline at the clamped place; releasing hands the new left edge over.
class CSplitterBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 6;

  explicit CSplitterBar(QWidget* parent);

  // Left edge of the outline for a drag to x (window coordinates) in a window
  // whose right edge is `right`.
  static int ClampedLeft(int x, int right);

 signals:
  void moved(int left);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int OutlineLeft(QMouseEvent* event) const;

  QRubberBand outline_;
  bool dragging_ = false;
};

}  // namespace quaverly::ui
