/*
 * Computes the zoom and position of a picture inside a widget's area. While fitted_ is set, both
 * are derived from the area's current size; SetZoom() switches to the stored zoom_ and centre_,
 * which dragging then moves. The step methods only compute a zoom and change nothing; SetZoom()
 * applies one.
 */
#include "app/ZoomView.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/BitmapImage.h"

namespace Tq::Application {

namespace {

// Zoom steps of a quarter: 100 % is always one of them.
constexpr double zoomStep = 1.25;

}  // namespace

void ZoomView::Reset(bool hasImage, QSize image) {
    hasImage_ = hasImage;
    image_ = image;
    fitted_ = true;
    centre_ = QPointF(image.width() / 2.0, image.height() / 2.0);
}

double ZoomView::FitZoom() const {
    if (!hasImage_ || image_.width() <= 0) {
        return 1.0;
    }
    const QSize fit = FitSize(image_, area_.size());
    // Falls back to 1.0 and not 0, because SetZoom() divides by the zoom and ZoomInStep() takes
    // its logarithm.
    return fit.isEmpty() ? 1.0 : double(fit.width()) / image_.width();
}

double ZoomView::Zoom() const {
    return fitted_ ? FitZoom() : zoom_;
}

void ZoomView::ZoomToFit() {
    fitted_ = true;
    if (hasImage_) {
        centre_ = QPointF(image_.width() / 2.0, image_.height() / 2.0);
    }
}

QPointF ZoomView::AreaCentre() const {
    return QPointF(area_.width() / 2.0, area_.height() / 2.0);
}

bool ZoomView::SetZoom(double zoom, QPointF anchor) {
    if (!hasImage_) {
        return false;
    }
    // Origin and old zoom are read before zoom_ and fitted_ change, since both depend on them.
    const QPointF origin = ImageOrigin();
    const double old = Zoom();
    const QPointF under = (anchor - origin) / old;
    zoom_ = std::clamp(zoom, minZoom, maxZoom);
    fitted_ = false;
    // The picture point under the anchor stays under it.
    centre_ = under + (AreaCentre() - anchor) / zoom_;
    ClampCentre();
    return true;
}

double ZoomView::ZoomInStep() const {
    const double z = Zoom();
    // The 1e-6 absorbs rounding in the logarithms: a zoom of 1.25 that comes out just under 1
    // still counts as step 1 and goes on to 1.5625. Between steps, 1.1 gives about 0.43, so floor
    // plus one yields 1.25.
    return std::pow(zoomStep, std::floor(std::log(z) / std::log(zoomStep) + 1e-6) + 1);
}

std::optional<double> ZoomView::ZoomOutStep() const {
    const double z = Zoom();
    const double next = std::pow(zoomStep, std::ceil(std::log(z) / std::log(zoomStep) - 1e-6) - 1);
    if (next <= FitZoom()) {
        return std::nullopt;
    }
    return next;
}

std::optional<double> ZoomView::WheelStep(int steps) const {
    const double z = Zoom();
    double next = z * std::pow(zoomStep, steps);
    if (next <= FitZoom() && steps < 0) {
        return std::nullopt;
    }
    // From 0.9 one notch gives 1.125, which crosses 1.0 and stops there; from exactly 1.0 neither
    // test holds.
    if ((z < 1.0 && next > 1.0) || (z > 1.0 && next < 1.0)) {
        next = 1.0;
    }
    return next;
}

void ZoomView::ClampCentre() {
    if (!hasImage_) {
        return;
    }
    const double z = Zoom();
    const auto clampAxis = [z](double c, double imageLength, double areaLength) {
        const double half = areaLength / (2 * z);
        // This case also keeps the clamp bounds below in order. With an area of 800 at zoom 2,
        // half is 200, so a picture 1000 long lets the centre range from 200 to 800.
        if (imageLength * z <= areaLength) {
            return imageLength / 2;
        }
        return std::clamp(c, half, imageLength - half);
    };
    centre_.setX(clampAxis(centre_.x(), image_.width(), area_.width()));
    centre_.setY(clampAxis(centre_.y(), image_.height(), area_.height()));
}

QPointF ZoomView::ImageOrigin() const {
    if (!hasImage_) {
        return {};
    }
    if (fitted_) {
        const QSize fit = FitSize(image_, area_.size());
        return QPointF((area_.width() - fit.width()) / 2.0, (area_.height() - fit.height()) / 2.0);
    }
    // Whole pixels, so that at 100 % every picture pixel lands on one screen pixel.
    const QPointF origin = AreaCentre() - centre_ * zoom_;
    return QPointF(std::round(origin.x()), std::round(origin.y()));
}

QString ZoomView::ZoomText() const {
    if (!hasImage_) {
        return {};
    }
    // The limit is 9.95 because one decimal would round to 10.0 from there on.
    const double percent = Zoom() * 100.0;
    // Whole percents, but a tenth below 10 % so that small zooms do not all read the same.
    QString text = tr("%1 %").arg(QString::number(percent, 'f', percent < 9.95 ? 1 : 0));
    if (fitted_) {
        text = tr("%1 (fit)").arg(text);
    }
    return text;
}

bool ZoomView::StartDrag(QPointF at) {
    if (!hasImage_ || fitted_) {
        return false;
    }
    dragging_ = true;
    dragFrom_ = at;
    return true;
}

bool ZoomView::DragTo(QPointF at) {
    if (!dragging_) {
        return false;
    }
    const QPointF moved = at - dragFrom_;
    dragFrom_ = at;
    // The centre moves against the pointer, and the distance is converted from screen to picture
    // pixels.
    centre_ -= moved / zoom_;
    ClampCentre();
    return true;
}

bool ZoomView::EndDrag() {
    if (!dragging_) {
        return false;
    }
    dragging_ = false;
    return true;
}

}  // namespace Tq::Application
