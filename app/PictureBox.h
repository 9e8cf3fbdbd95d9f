#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

#include "libs/raster/Bitmap.h"

namespace Tq::Application {

// A picture area with zoom sizing: shows one Bitmap scaled to fit, keeping its proportions,
// centred. It shares ownership of the image it shows, reads the pixels in place, and keeps the
// scaled picture for its current size, so that a paint does not rescale a large photo.
class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Shows `image`; nullptr shows nothing.
    void SetImage(std::shared_ptr<const Tq::Raster::Bitmap> image);
    const std::shared_ptr<const Tq::Raster::Bitmap>& Image() const { return image_; }

    // How often the scaled picture has been built, for checking that paints reuse it.
    int ScaleCount() const { return scaleCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<const Tq::Raster::Bitmap> image_;
    QImage view_;
    QPixmap scaled_;
    QSize scaledFor_;
    int scaleCount_ = 0;
};

// A small area whose paint is done by its owner (the gamma curve preview).
class PaintBox : public QWidget {
    Q_OBJECT
  public:
    explicit PaintBox(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetPainter(std::function<void(QPainter&)> painter) { painter_ = std::move(painter); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void(QPainter&)> painter_;
};

}  // namespace Tq::Application
