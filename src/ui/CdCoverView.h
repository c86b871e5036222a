#pragma once
#include <QImage>
#include <QLabel>

namespace quaverly::ui {

// The shown disc's front cover beside its track list, scaled into a small
// square; hidden while there is none.
class CCdCoverView : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kSide = 128;

  explicit CCdCoverView(QWidget* parent);
  // Shows `image`; a null image hides the view.
  void SetImage(const QImage& image);
  // The image as it came, before scaling.
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace quaverly::ui
