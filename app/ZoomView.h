#pragma once

#include <QCoreApplication>
#include <QPointF>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace Tq::Application {

// Where a picture lies in its area: fitted (the default), or at a zoom factor around a centre
// that a drag moves. Reads the area's size live, so that a resize needs no notice. Changes
// nothing on screen itself: the area repaints and tells of the change.
class ZoomView {
    Q_DECLARE_TR_FUNCTIONS(ZoomView)

  public:
    explicit ZoomView(const QWidget& area) : area_(area) {}

    static constexpr double minZoom = 1.0 / 64;
    static constexpr double maxZoom = 16.0;

    // A new picture (`image` empty for none), fitted and centred.
    void Reset(bool hasImage, QSize image);
    bool HasImage() const { return hasImage_; }
    QSize ImageSize() const { return image_; }

    bool IsFitted() const { return fitted_; }
    // Screen pixels per picture pixel: the fitted zoom or the chosen one.
    double Zoom() const;
    double FitZoom() const;
    void ZoomToFit();
    // Keeps the picture point under `anchor` (area coordinates) in place. False without a
    // picture (nothing changed).
    bool SetZoom(double zoom, QPointF anchor);
    QPointF AreaCentre() const;
    // The next step up of the ladder 1.25^n; the next step down, or none where that would be
    // smaller than fitted (zooming out ends at the fitted picture).
    double ZoomInStep() const;
    std::optional<double> ZoomOutStep() const;
    // The zoom after `steps` wheel notches, snapping to 100 % on the way through it; none where
    // it would be fitted.
    std::optional<double> WheelStep(int steps) const;

    // Top-left corner of the picture in area coordinates.
    QPointF ImageOrigin() const;
    // Keeps the view over the picture (centred where the picture is smaller than the area).
    void ClampCentre();

    // The zoom as shown beside the caption: "100 %", "23 % (fit)"; empty without a picture.
    QString ZoomText() const;

    // Dragging a zoomed picture: true when the step was taken.
    bool StartDrag(QPointF at);
    bool DragTo(QPointF at);
    bool EndDrag();
    bool Dragging() const { return dragging_; }

  private:
    const QWidget& area_;
    bool hasImage_ = false;
    QSize image_;
    bool fitted_ = true;
    double zoom_ = 1.0;
    QPointF centre_;  // the picture point shown at the middle of the area
    bool dragging_ = false;
    QPointF dragFrom_;
};

}  // namespace Tq::Application
