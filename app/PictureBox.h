#pragma once

#include <QColorSpace>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/ClippingOverlay.h"
#include "app/HistogramOverlay.h"
#include "app/ZoomView.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Application {

// A picture area: shows one Bitmap fitted into the area (the default) or at a zoom factor,
// converted from its embedded colour profile to sRGB. It shares ownership of the image, reads
// the pixels in place and keeps what it derives from them (the fitted picture, halved levels
// for zooming out) for the two images shown last, so that a paint or a switch between the
// original and the enhanced picture never rescales the whole photo.
class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    // Shows `image`; nullptr shows nothing. With `keepView` a zoomed view stays where it is
    // (for another picture of the same photo); otherwise the picture is fitted. `standsFor`,
    // when valid, is the size of the photo that a reduced `image` (a fitted preview) stands
    // for: the zoom and its caption are the photo's.
    void SetImage(std::shared_ptr<const Tq::Raster::Bitmap> image, bool keepView = false,
                  QSize standsFor = {});
    const std::shared_ptr<const Tq::Raster::Bitmap>& Image() const { return image_; }

    // How often a fitted picture has been built, for checking that paints reuse it.
    int ScaleCount() const { return scaleCount_; }
    // How many halved levels have been made, for checking that zoomed paints reuse them.
    int LevelBuilds() const { return levelBuilds_; }

    // Zoom: fitted, or `Zoom()` screen pixels per image pixel.
    bool IsFitted() const { return view_.IsFitted(); }
    double Zoom() const;
    void ZoomToFit();
    // Keeps the image point under `anchor` (widget coordinates) in place; the centre when none.
    void SetZoom(double zoom);
    void SetZoom(double zoom, QPointF anchor);
    void ZoomIn();
    void ZoomOut();
    // Top-left corner of the image in widget coordinates at the current zoom.
    QPointF ImageOrigin() const;

    static constexpr double minZoom = ZoomView::minZoom;
    static constexpr double maxZoom = ZoomView::maxZoom;

    // A small caption in the top-left corner ("Original", "Enhanced: Lumora"); empty hides it.
    // The zoom factor is shown beside it.
    void SetCaption(const QString& caption);
    const QString& Caption() const { return caption_; }
    // The zoom as shown beside the caption: "100 %", "23 % (fit)"; empty without a picture.
    QString ZoomText() const;

    // Split view: `left` (the original of the shown result, of the same size) is shown left of
    // a divider that a drag moves, the shown image right of it; nullptr shows the image alone.
    void SetSplit(std::shared_ptr<const Tq::Raster::Bitmap> left);
    bool SplitShown() const { return split_ != nullptr; }
    // Where the divider stands, as a share of the area's width.
    double SplitAt() const { return splitAt_; }
    int DividerX() const { return static_cast<int>(splitAt_ * width() + 0.5); }

    // Beside the caption and the zoom: where the photo stands in its folder and its size.
    void SetStatus(const QString& status);
    const QString& Status() const { return status_; }

    // Paints the pixels clipped at 0 and at 255 (in any colour channel of the shown bitmap's
    // own bytes) over the picture, in clipShadowColour and clipHighlightColour.
    void SetClipping(bool shown);
    bool ClippingShown() const { return clipping_; }

    // The histogram overlay: `shown` drawn solid, `behind` (may be empty) faintly behind it, with
    // a legend line for each naming it and giving its shares at 0 and at 255.
    using Counts = HistogramOverlay::Counts;
    void SetHistograms(const Counts* shown, const Counts* behind,
                       const QString& shownName = QStringLiteral("Shown"),
                       const QString& behindName = QStringLiteral("Original"),
                       ClipCounts shownClip = {}, ClipCounts behindClip = {});
    bool HistogramShown() const { return histogram_.Shown(); }
    // The colour channels' counts, drawn beside the brightness histogram.
    void SetChannelHistogram(const HistogramOverlay::ChannelCounts* rgb);
    const HistogramOverlay& Histogram() const { return histogram_; }
    // The height along the bottom edge that a strip covers: the histograms stand above it.
    void SetBottomInset(int inset);
    int BottomInset() const { return bottomInset_; }
    const Counts& ShownCounts() const { return histogram_.ShownCounts(); }
    // The legend's lines: "Result  0: 0.00 %  255: 13.50 %", the shown histogram's first.
    QStringList HistogramLegend() const;

  signals:
    void ZoomChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // What is derived from one image for display.
    struct Display {
        std::shared_ptr<const Tq::Raster::Bitmap> image;
        QImage view;                 // the bitmap's bytes, as they are
        QColorSpace space;           // its embedded profile; invalid when none or sRGB
        std::vector<QImage> levels;  // [k] = halved k+1 times, already in sRGB
        QPixmap fitted;
        QSize fittedFor;
        std::vector<ClipMap> clipLevels;  // [k] = blocks of 2^k pixels (k >= 1), made when shown
        QImage clipFitted;
        QSize clipFittedFor;
    };
    Display* Current() { return displays_.empty() ? nullptr : &displays_.front(); }
    const QImage& Level(Display& d, int k);
    const ClipMap& ClipLevel(Display& d, int k);
    void PaintFitted(QPainter& painter, Display& d);
    void PaintZoomed(QPainter& painter, Display& d);
    void PaintCaption(QPainter& painter);

    std::shared_ptr<const Tq::Raster::Bitmap> image_;
    std::vector<Display> displays_;  // the current image first
    int scaleCount_ = 0;
    int levelBuilds_ = 0;

    ZoomView view_;
    QString caption_;
    QString status_;
    std::shared_ptr<const Tq::Raster::Bitmap> split_;
    double splitAt_ = 0.5;
    bool draggingDivider_ = false;
    // The display of `image`, made when missing.
    Display& DisplayOf(const std::shared_ptr<const Tq::Raster::Bitmap>& image);
    bool NearDivider(QPointF at) const;
    bool clipping_ = false;
    int bottomInset_ = 0;
    HistogramOverlay histogram_;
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
