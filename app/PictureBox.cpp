#include "app/PictureBox.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/BitmapImage.h"

namespace Tq::Application {

namespace {

// Zoom steps of a quarter: 100 % is always one of them.
constexpr double zoomStep = 1.25;

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureBox::SetImage(std::shared_ptr<const Tq::Raster::Bitmap> image, bool keepView) {
    const QSize before = image_ ? QSize(image_->Width(), image_->Height()) : QSize();
    image_ = std::move(image);
    const auto found = std::find_if(displays_.begin(), displays_.end(),
                                    [this](const Display& d) { return d.image == image_; });
    if (found != displays_.end()) {
        std::rotate(displays_.begin(), found, found + 1);
    } else if (image_) {
        Display d;
        d.image = image_;
        d.view = WrapBitmap(*image_);
        d.space = EmbeddedColorSpace(*image_);
        displays_.insert(displays_.begin(), std::move(d));
    }
    // Only the original and the enhanced picture of one photo are kept; a new photo drops the
    // rest. A view refers into its bitmap's bytes and is dropped with the bitmap's share.
    const std::size_t keep = !image_ ? 0 : keepView ? 2 : 1;
    if (displays_.size() > keep) {
        displays_.erase(displays_.begin() + static_cast<std::ptrdiff_t>(keep), displays_.end());
    }
    const QSize after = image_ ? QSize(image_->Width(), image_->Height()) : QSize();
    if (!keepView || before != after) {
        fitted_ = true;
        centre_ = QPointF(after.width() / 2.0, after.height() / 2.0);
        emit ZoomChanged();
    }
    update();
}

double PictureBox::FitZoom() const {
    if (!image_ || image_->Width() <= 0) {
        return 1.0;
    }
    const QSize fit = FitSize(QSize(image_->Width(), image_->Height()), size());
    return fit.isEmpty() ? 1.0 : double(fit.width()) / image_->Width();
}

double PictureBox::Zoom() const {
    return fitted_ ? FitZoom() : zoom_;
}

void PictureBox::ZoomToFit() {
    fitted_ = true;
    if (image_) {
        centre_ = QPointF(image_->Width() / 2.0, image_->Height() / 2.0);
    }
    update();
    emit ZoomChanged();
}

void PictureBox::SetZoom(double zoom) {
    SetZoom(zoom, QPointF(width() / 2.0, height() / 2.0));
}

void PictureBox::SetZoom(double zoom, QPointF anchor) {
    if (!image_) {
        return;
    }
    const QPointF origin = ImageOrigin();
    const double old = Zoom();
    const QPointF under = (anchor - origin) / old;
    zoom_ = std::clamp(zoom, minZoom, maxZoom);
    fitted_ = false;
    // The image point under the anchor stays under it.
    centre_ = under + (QPointF(width() / 2.0, height() / 2.0) - anchor) / zoom_;
    ClampCentre();
    update();
    emit ZoomChanged();
}

void PictureBox::ZoomIn() {
    const double z = Zoom();
    // The next step of the ladder 1.25^n above the current zoom.
    const double next = std::pow(zoomStep, std::floor(std::log(z) / std::log(zoomStep) + 1e-6) + 1);
    SetZoom(next);
}

void PictureBox::ZoomOut() {
    const double z = Zoom();
    const double next = std::pow(zoomStep, std::ceil(std::log(z) / std::log(zoomStep) - 1e-6) - 1);
    // Smaller than fitted is no use: zooming out ends at the fitted picture.
    if (next <= FitZoom()) {
        ZoomToFit();
    } else {
        SetZoom(next);
    }
}

void PictureBox::ClampCentre() {
    if (!image_) {
        return;
    }
    const double z = Zoom();
    const auto clampAxis = [z](double c, double imageLength, double areaLength) {
        const double half = areaLength / (2 * z);
        if (imageLength * z <= areaLength) {
            return imageLength / 2;
        }
        return std::clamp(c, half, imageLength - half);
    };
    centre_.setX(clampAxis(centre_.x(), image_->Width(), width()));
    centre_.setY(clampAxis(centre_.y(), image_->Height(), height()));
}

QPointF PictureBox::ImageOrigin() const {
    if (!image_) {
        return {};
    }
    if (fitted_) {
        const QSize fit = FitSize(QSize(image_->Width(), image_->Height()), size());
        return QPointF((width() - fit.width()) / 2.0, (height() - fit.height()) / 2.0);
    }
    // Whole pixels, so that at 100 % every picture pixel lands on one screen pixel.
    const QPointF origin = QPointF(width() / 2.0, height() / 2.0) - centre_ * zoom_;
    return QPointF(std::round(origin.x()), std::round(origin.y()));
}

void PictureBox::SetCaption(const QString& caption) {
    if (caption != caption_) {
        caption_ = caption;
        update();
    }
}

QString PictureBox::ZoomText() const {
    if (!image_) {
        return {};
    }
    const double percent = Zoom() * 100.0;
    // Whole percents, but a tenth below 10 % so that small zooms do not all read the same.
    QString text = QString::number(percent, 'f', percent < 9.95 ? 1 : 0) + QStringLiteral(" %");
    if (fitted_) {
        text += tr(" (fit)");
    }
    return text;
}

void PictureBox::SetClipping(bool shown) {
    if (shown != clipping_) {
        clipping_ = shown;
        update();
    }
}

const ClipMap& PictureBox::ClipLevel(Display& d, int k) {
    if (static_cast<int>(d.clipLevels.size()) <= k) {
        d.clipLevels.resize(static_cast<std::size_t>(k) + 1);
    }
    ClipMap& level = d.clipLevels[static_cast<std::size_t>(k)];
    if (level.Empty()) {
        level = MakeClipMap(*d.image, k);
    }
    return level;
}

void PictureBox::SetHistograms(const Counts* shown, const Counts* behind, const QString& shownName,
                               const QString& behindName) {
    hasHistogram_ = shown != nullptr;
    hasBehind_ = behind != nullptr;
    shownName_ = shownName;
    behindName_ = behindName;
    if (shown != nullptr) {
        shownCounts_ = *shown;
    }
    if (behind != nullptr) {
        behindCounts_ = *behind;
    }
    update();
}

const QImage& PictureBox::Level(Display& d, int k) {
    // Level k is halved k times; each is made once from the one above it, the first from the
    // bitmap's own bytes, and converted to sRGB then (the others inherit it).
    while (static_cast<int>(d.levels.size()) < k) {
        if (d.levels.empty()) {
            d.levels.push_back(ToDisplaySpace(HalveImage(d.view), d.space));
        } else {
            d.levels.push_back(HalveImage(d.levels.back()));
        }
        ++levelBuilds_;
    }
    return d.levels[static_cast<std::size_t>(k - 1)];
}

void PictureBox::PaintFitted(QPainter& painter, Display& d) {
    const qreal ratio = devicePixelRatioF();
    const QSize box = (QSizeF(size()) * ratio).toSize();
    if (d.fittedFor != box) {
        d.fitted = QPixmap::fromImage(ToDisplaySpace(FitImage(d.view, box), d.space));
        d.fitted.setDevicePixelRatio(ratio);
        d.fittedFor = box;
        ++scaleCount_;
    }
    if (d.fitted.isNull()) {
        return;
    }
    const QSizeF shown = QSizeF(d.fitted.size()) / ratio;
    const QPointF origin((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    painter.drawPixmap(origin, d.fitted);
    if (clipping_) {
        if (d.clipFittedFor != d.fitted.size()) {
            d.clipFitted = ClipOverlay(*d.image, QRect(0, 0, d.image->Width(), d.image->Height()),
                                       d.fitted.size());
            d.clipFittedFor = d.fitted.size();
        }
        if (!d.clipFitted.isNull()) {
            painter.drawImage(QRectF(origin, shown), d.clipFitted);
        }
    }
}

void PictureBox::PaintZoomed(QPainter& painter, Display& d) {
    ClampCentre();
    const double z = zoom_;
    // The smallest level that still has at least one pixel per screen pixel.
    int k = 0;
    while (k < 30 && std::ldexp(1.0, -(k + 1)) >= z) {
        ++k;
    }
    const double levelScale = std::ldexp(1.0, -k);
    const QPointF origin = ImageOrigin();
    // The visible part of the image, in level pixels, widened to whole pixels.
    const QRectF visible((QPointF(0, 0) - origin) / z, QSizeF(size()) / z);
    const QRectF inLevel(visible.topLeft() * levelScale, visible.size() * levelScale);
    QRect source = inLevel.toAlignedRect().adjusted(-1, -1, 1, 1);
    QImage crop;
    if (k == 0) {
        source &= d.view.rect();
        crop = ToDisplaySpace(DisplayCopy(d.view, source), d.space);
    } else {
        const QImage& level = Level(d, k);
        source &= level.rect();
        crop = level.copy(source);
    }
    if (crop.isNull()) {
        return;
    }
    const double factor = z / levelScale;
    const QRectF target(origin + QPointF(source.topLeft()) * factor,
                        QSizeF(source.size()) * factor);
    // Enlarged pixels stay sharp squares, so that single pixels can be inspected.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, factor < 2.0);
    painter.drawImage(target, crop);
    if (clipping_) {
        // Cells of the size of the level's pixels; a clipped cell stays a clear square at any
        // zoom. Near 100 % only the visible part is read, further out a map of blocks is kept.
        const QImage overlay = k == 0 ? ClipOverlay(*d.image, source, source.size())
                                      : ClipOverlay(ClipLevel(d, k), source, source.size());
        if (!overlay.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, overlay);
        }
    }
}

void PictureBox::PaintCaption(QPainter& painter) {
    if (caption_.isEmpty()) {
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int left = 14;
    for (const QString& label : {caption_, ZoomText()}) {
        if (label.isEmpty()) {
            continue;
        }
        const QRect text(QPoint(left, 10),
                         QSize(metrics.horizontalAdvance(label), metrics.height()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        painter.drawRoundedRect(text.adjusted(-6, -3, 6, 3), 4, 4);
        painter.setPen(QColor(240, 240, 240));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
        left = text.right() + 18;
    }
}

QStringList PictureBox::HistogramLegend() const {
    if (!hasHistogram_) {
        return {};
    }
    const auto line = [](const QString& name, const Counts& counts) {
        int64_t total = 0;
        for (const int64_t c : counts) {
            total += c;
        }
        const auto percent = [total](int64_t count) {
            return QString::number(total > 0 ? 100.0 * double(count) / double(total) : 0.0, 'f', 2);
        };
        return QStringLiteral("%1  0: %2 %  255: %3 %")
            .arg(name, percent(counts[0]), percent(counts[255]));
    };
    QStringList lines{line(shownName_, shownCounts_)};
    if (hasBehind_) {
        lines << line(behindName_, behindCounts_);
    }
    return lines;
}

void PictureBox::PaintHistogram(QPainter& painter) {
    if (!hasHistogram_) {
        return;
    }
    constexpr int plotWidth = 256;
    constexpr int plotHeight = 90;
    constexpr int swatch = 10;
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height();
    const QStringList legend = HistogramLegend();
    const int legendHeight = static_cast<int>(legend.size()) * textHeight;
    const QRect panel(width() - plotWidth - 24, height() - plotHeight - legendHeight - 28,
                      plotWidth + 16, plotHeight + legendHeight + 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(panel, 5, 5);
    const QRect plot(panel.left() + 8, panel.top() + 8, plotWidth, plotHeight);

    // Scaled to the tallest inner bin: a spike of clipped pixels at either end would flatten
    // the rest; it is cut at the top, and its share is given in numbers below.
    int64_t tallest = 1;
    for (int i = 1; i < 255; ++i) {
        tallest = std::max({tallest, shownCounts_[static_cast<std::size_t>(i)],
                            hasBehind_ ? behindCounts_[static_cast<std::size_t>(i)] : 0});
    }
    const auto drawBars = [&](const Counts& counts, const QColor& colour) {
        QPainterPath path;
        path.moveTo(plot.left(), plot.bottom() + 1);
        for (int i = 0; i < 256; ++i) {
            const double share =
                std::min(1.0, double(counts[static_cast<std::size_t>(i)]) / double(tallest));
            const double top = plot.bottom() + 1 - share * plotHeight;
            path.lineTo(plot.left() + i, top);
            path.lineTo(plot.left() + i + 1, top);
        }
        path.lineTo(plot.left() + 256, plot.bottom() + 1);
        path.closeSubpath();
        painter.fillPath(path, colour);
    };
    const QColor shownColour(235, 235, 235, 220);
    const QColor behindColour(255, 255, 255, 70);
    if (hasBehind_) {
        drawBars(behindCounts_, behindColour);
    }
    drawBars(shownCounts_, shownColour);

    // One line per histogram: its swatch, its name and its shares at 0 and at 255, the name
    // and the two shares in columns.
    const int nameWidth = std::max(metrics.horizontalAdvance(shownName_),
                                   hasBehind_ ? metrics.horizontalAdvance(behindName_) : 0);
    for (qsizetype i = 0; i < legend.size(); ++i) {
        const bool behind = i > 0;
        const QString& name = behind ? behindName_ : shownName_;
        const QRect line(plot.left(), plot.bottom() + 5 + static_cast<int>(i) * textHeight,
                         plotWidth, textHeight);
        const QRect box(line.left(), line.center().y() - swatch / 2, swatch, swatch);
        painter.fillRect(box, QColor(0, 0, 0));
        painter.fillRect(box, behind ? behindColour : shownColour);
        painter.setPen(QColor(235, 235, 235, 160));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.setPen(QColor(235, 235, 235));
        const QRect nameRect = line.adjusted(swatch + 5, 0, 0, 0);
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        // The shares as HistogramLegend gives them, after the name.
        const QString shares = legend[i].mid(name.size() + 2);
        painter.drawText(line.adjusted(swatch + 5 + nameWidth + 10, 0, 0, 0),
                         Qt::AlignRight | Qt::AlignVCenter, shares);
    }
}

void PictureBox::paintEvent(QPaintEvent*) {
    // A zoomed picture can be dragged: the pointer says so.
    if (!dragging_) {
        if (image_ && !fitted_) {
            setCursor(Qt::OpenHandCursor);
        } else {
            unsetCursor();
        }
    }
    QPainter painter(this);
    Display* d = Current();
    if (d != nullptr && !d->view.isNull()) {
        if (fitted_) {
            PaintFitted(painter, *d);
        } else {
            PaintZoomed(painter, *d);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    PaintCaption(painter);
    PaintHistogram(painter);
}

void PictureBox::wheelEvent(QWheelEvent* event) {
    if (!image_) {
        event->ignore();
        return;
    }
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->accept();
        return;
    }
    const double z = Zoom();
    double next = z * std::pow(zoomStep, steps);
    if (next <= FitZoom() && steps < 0) {
        ZoomToFit();
    } else {
        // Snaps to 100 % on the way through it.
        if ((z < 1.0 && next > 1.0) || (z > 1.0 && next < 1.0)) {
            next = 1.0;
        }
        SetZoom(next, event->position());
    }
    event->accept();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && image_ && !fitted_) {
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPointF moved = event->position() - dragFrom_;
        dragFrom_ = event->position();
        centre_ -= moved / zoom_;
        ClampCentre();
        update();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (painter_) {
        painter_(painter);
    }
}

}  // namespace Tq::Application
