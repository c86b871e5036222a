/*
 * Shows a cover scaled to fit a small square and hides itself when given a null image.
 */
#include "ui/CdCoverView.h"

#include <QPixmap>

namespace quaverly::ui {

CCdCoverView::CCdCoverView(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("cdCover"));
  setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  setToolTip(QStringLiteral("专辑封面"));
  hide();
}

void CCdCoverView::SetImage(const QImage& image) {
  image_ = image;
  if (image_.isNull()) {
    clear();
    hide();
    return;
  }
  // Proportions are kept: 600 × 300 becomes 128 × 64.
  setPixmap(QPixmap::fromImage(image_.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  show();
}

}  // namespace quaverly::ui
