/*
 * Shows a photo's exposure data as a translucent label in the top-right corner of its parent
 * widget. SetExposure and SetWanted both end in UpdateShown, which shows the label only when a
 * photo is present and the session-wide flag is on. Place then sizes and positions it, and runs
 * again through the event filter whenever the parent is resized. The text comes from LinesOf,
 * which needs no panel.
 */
#include "app/ExposurePanel.h"

#include <QEvent>
#include <QFont>
#include <algorithm>
#include <cmath>

namespace Tq::Application {

namespace {
// Below the caption's row of chips, clear of the right edge by as much as the histogram is.
constexpr int kTop = 36;
constexpr int kRight = 14;
}  // namespace

ExposurePanel::ExposurePanel(QWidget* picture) : QLabel(picture) {
    setObjectName(QStringLiteral("exposurePanel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 150); color: rgb(240, 240, 240); "
                       "border-radius: 4px; padding: 4px 7px; }"));
    // A child gets no event of its own when its parent is resized, so the panel watches the
    // parent, which must not be null.
    picture->installEventFilter(this);
    hide();
}

// One flag shared by all panels, returned by reference so that callers can set it. Panels already
// open follow a change only at their next UpdateShown.
bool& ExposurePanel::WantedForSession() {
    static bool wanted = true;
    return wanted;
}

void ExposurePanel::SetWanted(bool wanted) {
    WantedForSession() = wanted;
    UpdateShown();
}

void ExposurePanel::SetExposure(const Tq::Image::Exposure* exposure) {
    hasPhoto_ = exposure != nullptr;
    setText(exposure ? LinesOf(*exposure).join(QLatin1Char('\n')) : QString());
    UpdateShown();
}

void ExposurePanel::UpdateShown() {
    setVisible(hasPhoto_ && WantedForSession());
    if (isVisible()) {
        Place();
    }
}

void ExposurePanel::Place() {
    // Sized to the new text first, because the position is worked out from the resulting width. In
    // an area too narrow for it the panel keeps its left edge at 0.
    adjustSize();
    const QWidget* area = parentWidget();
    move(std::max(0, area->width() - width() - kRight), kTop);
    raise();
}

bool ExposurePanel::eventFilter(QObject* watched, QEvent* event) {
    // A hidden panel is skipped, as UpdateShown places it when it appears. The event is only
    // observed and still reaches the picture.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        Place();
    }
    return QLabel::eventFilter(watched, event);
}

QString ExposurePanel::ExposureTimeText(const Tq::Image::Exposure::Ratio& seconds) {
    const double t = seconds.Value();
    // Below a second as the fraction that cameras show (1/250); from 0.3 s on as seconds, where a
    // fraction would read oddly (1/0.8).
    if (t < 0.3) {
        // Rounded to the nearest whole denominator: 0.0167 s gives 59.88 and reads 1/60.
        return tr("1/%1 s").arg(std::llround(1.0 / t));
    }
    // Rounded to tenths; the 'g' format drops a trailing zero, so 30.0 reads "30".
    return tr("%1 s").arg(QString::number(std::round(t * 10.0) / 10.0, 'g', 6));
}

QString ExposurePanel::ApertureText(const Tq::Image::Exposure::Ratio& fNumber) {
    return QStringLiteral("f/%1").arg(
        QString::number(std::round(fNumber.Value() * 10.0) / 10.0, 'g', 6));
}

QStringList ExposurePanel::LinesOf(const Tq::Image::Exposure& exposure) {
    if (exposure.Empty()) {
        return {tr("No exposure data")};
    }
    QStringList lines;
    if (!exposure.camera.empty()) {
        lines << QString::fromStdString(exposure.camera);
    }
    if (!exposure.lens.empty()) {
        lines << QString::fromStdString(exposure.lens);
    }
    // Only the values present are collected, so a missing one leaves no gap in the joined line.
    QStringList shot;
    if (exposure.exposureTime) {
        shot << ExposureTimeText(*exposure.exposureTime);
    }
    if (exposure.fNumber) {
        shot << ApertureText(*exposure.fNumber);
    }
    if (exposure.iso) {
        shot << tr("ISO %1").arg(*exposure.iso);
    }
    if (!shot.isEmpty()) {
        lines << shot.join(QStringLiteral("   "));
    }
    if (!exposure.date.empty()) {
        // "2024:05:17 14:03:22" as a date is written elsewhere; anything else as recorded.
        QString date = QString::fromStdString(exposure.date);
        // The length is tested first so that positions 4 and 7 exist. Only these two change, which
        // leaves the colons of the time alone.
        if (date.size() >= 10 && date[4] == QLatin1Char(':') && date[7] == QLatin1Char(':')) {
            date[4] = QLatin1Char('-');
            date[7] = QLatin1Char('-');
        }
        lines << date;
    }
    return lines;
}

}  // namespace Tq::Application
