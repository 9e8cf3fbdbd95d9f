/*
 * Paints a bitmap either fitted to the widget or zoomed and draggable, optionally with a second
 * one left of a movable divider, and draws clipping marks, labels and a histogram on top. The
 * setters store what is to be shown and request a repaint; paintEvent does the drawing. Both
 * pictures are placed by the one view_, so they stay aligned. The costly products of a bitmap are
 * kept in its Display, built when first needed and dropped when SetImage trims displays_. SetImage
 * has to come before SetSplit, which checks its picture against the current one.
 */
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

PictureBox::PictureBox(QWidget* parent) : QWidget(parent), view_(*this) {
    // A fitted picture leaves bare margins that the paint code does not fill, so Qt has to erase
    // the background first; an opaque widget could show stale pixels there.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// With keepView, zoom and position survive as long as the size stood for is unchanged: a 1500x1000
// copy passed with standsFor 6000x4000 replaces a 6000x4000 photo without a reset. A null image
// empties displays_ and resets the view.
void PictureBox::SetImage(std::shared_ptr<const Tq::Raster::Bitmap> image, bool keepView,
                          QSize standsFor) {
    const QSize before = view_.HasImage() ? view_.ImageSize() : QSize();
    image_ = std::move(image);
    const auto found = std::find_if(displays_.begin(), displays_.end(),
                                    [this](const Display& d) { return d.image == image_; });
    if (found != displays_.end()) {
        // Moves the picture to the front without rebuilding its caches. The trimming below cuts
        // from the back, so the front entry survives it.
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
    const QSize after = !image_               ? QSize()
                        : standsFor.isValid() ? standsFor
                                              : QSize(image_->Width(), image_->Height());
    if (!keepView || before != after) {
        view_.Reset(image_ != nullptr, after);
        emit ZoomChanged();
    }
    update();
}

double PictureBox::Zoom() const {
    return view_.Zoom();
}

void PictureBox::ZoomToFit() {
    view_.ZoomToFit();
    update();
    emit ZoomChanged();
}

void PictureBox::SetZoom(double zoom) {
    SetZoom(zoom, view_.AreaCentre());
}

void PictureBox::SetZoom(double zoom, QPointF anchor) {
    if (view_.SetZoom(zoom, anchor)) {
        update();
        emit ZoomChanged();
    }
}

void PictureBox::ZoomIn() {
    SetZoom(view_.ZoomInStep());
}

// Without a next smaller step the view goes to fitted, rather than stopping at the last zoom.
void PictureBox::ZoomOut() {
    if (const auto next = view_.ZoomOutStep()) {
        SetZoom(*next);
    } else {
        ZoomToFit();
    }
}

QPointF PictureBox::ImageOrigin() const {
    return view_.ImageOrigin();
}

void PictureBox::SetCaption(const QString& caption) {
    if (caption != caption_) {
        caption_ = caption;
        update();
    }
}

QString PictureBox::ZoomText() const {
    return view_.ZoomText();
}

// Finds the caches by the bitmap's identity, not its content, and creates them if SetImage has
// trimmed them. New entries go to the back, leaving the front one in place. The image must not be
// null, as it is dereferenced here.
PictureBox::Display& PictureBox::DisplayOf(const std::shared_ptr<const Tq::Raster::Bitmap>& image) {
    const auto found = std::find_if(displays_.begin(), displays_.end(),
                                    [&image](const Display& d) { return d.image == image; });
    if (found != displays_.end()) {
        return *found;
    }
    Display d;
    d.image = image;
    d.view = WrapBitmap(*image);
    d.space = EmbeddedColorSpace(*image);
    displays_.push_back(std::move(d));
    return displays_.back();
}

void PictureBox::SetSplit(std::shared_ptr<const Tq::Raster::Bitmap> left) {
    // Only a picture of the shown one's size can stand beside it.
    if (left && (!image_ || left == image_ || left->Width() != image_->Width() ||
                 left->Height() != image_->Height())) {
        left.reset();
    }
    if (left != split_) {
        split_ = std::move(left);
        if (split_) {
            // Prepares the entry now, so that the first paint with the divider usually finds it.
            DisplayOf(split_);
        }
        // Without tracking, Qt sends move events only while a button is down, and the pointer
        // could not change when hovering over the divider.
        setMouseTracking(split_ != nullptr);
        update();
    }
}

// The grab zone reaches 6 pixels to each side: a divider at x = 400 can be taken from 394 to 406.
bool PictureBox::NearDivider(QPointF at) const {
    return split_ && std::abs(at.x() - DividerX()) <= 6;
}

void PictureBox::SetStatus(const QString& status) {
    if (status != status_) {
        status_ = status;
        update();
    }
}

void PictureBox::SetClipping(bool shown) {
    if (shown != clipping_) {
        clipping_ = shown;
        update();
    }
}

// Slot k holds level k itself, unlike Level(), where level k is at k - 1. Each map is made
// straight from the bitmap, so asking for k = 3 first creates four slots but fills only the last.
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
                               const QString& behindName, ClipCounts shownClip,
                               ClipCounts behindClip) {
    histogram_.Set(shown, behind, shownName, behindName, shownClip, behindClip);
    update();
}

void PictureBox::SetChannelHistogram(const HistogramOverlay::ChannelCounts* rgb) {
    histogram_.SetChannels(rgb);
    update();
}

// Needs k >= 1, since the full-size picture is not stored here. For a bitmap 4000 pixels wide, k =
// 3 builds widths 2000, 1000 and 500 and returns the last, levels[2]; a later k = 2 is served
// without any work.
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
    // The pixmap is made in device pixels to stay sharp on scaled screens: an 800x600 widget at
    // ratio 1.5 asks for a box of 1200x900. The box is also the cache key, so a resize or a
    // changed ratio rebuilds the pixmap.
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
    // Back to widget units for centring: a 1200x900 pixmap at ratio 1.5 covers 800x600.
    const QSizeF shown = QSizeF(d.fitted.size()) / ratio;
    const QPointF origin((width() - shown.width()) / 2.0, (height() - shown.height()) / 2.0);
    painter.drawPixmap(origin, d.fitted);
    if (clipping_) {
        if (d.clipFittedFor != d.fitted.size()) {
            d.clipFitted = ClipOverlay(*d.image, QRect(0, 0, d.image->Width(), d.image->Height()),
                                       d.fitted.size());
            // Recorded even when the overlay came out null, so that the bitmap is not scanned
            // again at each paint.
            d.clipFittedFor = d.fitted.size();
        }
        if (!d.clipFitted.isNull()) {
            painter.drawImage(QRectF(origin, shown), d.clipFitted);
        }
    }
}

void PictureBox::PaintZoomed(QPainter& painter, Display& d) {
    view_.ClampCentre();
    const double z = view_.Zoom();
    // The smallest level that still has at least one pixel per screen pixel.
    int k = 0;
    // A zoom of 0.375 gives k = 1, because 0.5 is enough and 0.25 would be too coarse; exactly
    // 0.25 gives k = 2. The limit of 30 bounds the loop for tiny zooms.
    while (k < 30 && std::ldexp(1.0, -(k + 1)) >= z) {
        ++k;
    }
    const double levelScale = std::ldexp(1.0, -k);
    const QPointF origin = ImageOrigin();
    // The visible part of the image, in level pixels, widened to whole pixels.
    const QRectF visible((QPointF(0, 0) - origin) / z, QSizeF(size()) / z);
    const QRectF inLevel(visible.topLeft() * levelScale, visible.size() * levelScale);
    // The extra pixel on each side gives smoothing a neighbour at the widget's edge and covers
    // partly visible pixels.
    QRect source = inLevel.toAlignedRect().adjusted(-1, -1, 1, 1);
    QImage crop;
    if (k == 0) {
        source &= d.view.rect();
        // Only the visible part is converted to the display's colours, at each paint; the halved
        // levels were converted when they were made.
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
    // Computed from the trimmed source, so the crop lands where its pixels belong. At zoom 0.375
    // with the origin at x = -150, the view starts at image pixel 400, level pixel 200; the crop
    // starts at 199 and is drawn from -150 + 199 * 0.75 = -0.75, just outside the left edge.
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
            // The overlay shares source and target with the crop, which keeps each cell on its own
            // pixel.
            painter.drawImage(target, overlay);
        }
    }
}

void PictureBox::PaintCaption(QPainter& painter) {
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Without a caption the zoom text and the status are not drawn either.
    if (caption_.isEmpty()) {
        return;
    }
    int left = 14;
    for (const QString& label : {caption_, ZoomText(), status_}) {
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
        // right() is the last pixel inside the text, so 18 leaves room for the 6 pixels of padding
        // on both boxes and a gap of 5 between them. Empty labels are skipped before this and
        // leave no hole.
        left = text.right() + 18;
    }
}

// Moves only the area given to the histogram; the picture still uses the full height.
void PictureBox::SetBottomInset(int inset) {
    bottomInset_ = inset;
    update();
}

QStringList PictureBox::HistogramLegend() const {
    return histogram_.Legend();
}

void PictureBox::paintEvent(QPaintEvent*) {
    // A zoomed picture can be dragged: the pointer says so.
    if (!view_.Dragging()) {
        if (image_ && !view_.IsFitted()) {
            setCursor(Qt::OpenHandCursor);
        } else {
            unsetCursor();
        }
    }
    QPainter painter(this);
    Display* d = Current();
    const auto paint = [this, &painter](Display& shown) {
        if (view_.IsFitted()) {
            PaintFitted(painter, shown);
        } else {
            PaintZoomed(painter, shown);
        }
    };
    if (d != nullptr && !d->view.isNull()) {
        paint(*d);
        if (split_) {
            // The original over the left part, in the same place and zoom.
            const int x = DividerX();
            painter.save();
            painter.setClipRect(QRect(0, 0, x, height()));
            // Fetched only after the current picture is painted, because this call may add to
            // displays_ and d is not used again. The save and restore around it keep the clip away
            // from the divider and the labels.
            paint(DisplayOf(split_));
            painter.restore();
            // A dark line under a thinner white one keeps the divider visible on bright and dark
            // pictures alike.
            painter.setPen(QPen(QColor(0, 0, 0, 160), 3));
            painter.drawLine(x, 0, x, height());
            painter.setPen(QPen(QColor(255, 255, 255), 1));
            painter.drawLine(x, 0, x, height());
            painter.setBrush(QColor(255, 255, 255));
            painter.drawEllipse(QPoint(x, height() / 2), 6, 6);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    PaintCaption(painter);
    histogram_.Paint(painter, size() - QSize(0, bottomInset_));
}

void PictureBox::wheelEvent(QWheelEvent* event) {
    if (!image_) {
        event->ignore();
        return;
    }
    // Qt reports 120 for one notch of an ordinary wheel, so 240 makes two steps. A delta below 120
    // rounds to zero and is accepted without zooming, which keeps it from reaching the parent
    // widget.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->accept();
        return;
    }
    if (const auto next = view_.WheelStep(steps)) {
        SetZoom(*next, event->position());
    } else {
        ZoomToFit();
    }
    event->accept();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    // Tested before the picture drag: over a zoomed picture both could claim the press, and the
    // divider would otherwise be out of reach.
    if (event->button() == Qt::LeftButton && NearDivider(event->position())) {
        draggingDivider_ = true;
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && image_ && view_.StartDrag(event->position())) {
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (draggingDivider_) {
        // Stored as a share of the width, not in pixels: x = 200 in a widget of 800 gives 0.25. A
        // pointer dragged outside stops at the edge, and max() avoids a division by zero.
        splitAt_ = std::clamp(event->position().x() / std::max(1, width()), 0.0, 1.0);
        update();
        event->accept();
        return;
    }
    if (split_ && !view_.Dragging()) {
        if (NearDivider(event->position())) {
            setCursor(Qt::SplitHCursor);
        } else if (image_ && !view_.IsFitted()) {
            setCursor(Qt::OpenHandCursor);
        } else {
            unsetCursor();
        }
    }
    if (view_.DragTo(event->position())) {
        update();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button does not end a drag; the left one, which began it, has to come up.
    if (draggingDivider_ && event->button() == Qt::LeftButton) {
        draggingDivider_ = false;
        event->accept();
        return;
    }
    if (view_.Dragging() && event->button() == Qt::LeftButton) {
        view_.EndDrag();
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Leaves the drawing to the function in painter_; the QPainter it receives lives only for that
// call. With no function set, just the background shows.
void PaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (painter_) {
        painter_(painter);
    }
}

}  // namespace Tq::Application
