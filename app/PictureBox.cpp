#include "app/PictureBox.h"

#include <QPainter>

#include "app/BitmapImage.h"

namespace Tq::Application {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureBox::SetImage(std::shared_ptr<const Tq::Raster::Bitmap> image) {
    // The view refers into the bitmap's bytes: drop it before the bitmap can go.
    view_ = QImage();
    scaled_ = QPixmap();
    scaledFor_ = QSize();
    image_ = std::move(image);
    if (image_) {
        view_ = WrapBitmap(*image_);
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (view_.isNull()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize box = (QSizeF(size()) * ratio).toSize();
    if (scaledFor_ != box) {
        scaled_ = QPixmap::fromImage(FitImage(view_, box));
        scaled_.setDevicePixelRatio(ratio);
        scaledFor_ = box;
        ++scaleCount_;
    }
    if (scaled_.isNull()) {
        return;
    }
    const QSizeF shown = QSizeF(scaled_.size()) / ratio;
    const QPointF origin((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    painter.drawPixmap(origin, scaled_);
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (painter_) {
        painter_(painter);
    }
}

}  // namespace Tq::Application
