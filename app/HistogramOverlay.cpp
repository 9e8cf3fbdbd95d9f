#include "app/HistogramOverlay.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QSize>
#include <algorithm>

namespace Tq::Application {

void HistogramOverlay::Set(const Counts* shown, const Counts* behind, const QString& shownName,
                           const QString& behindName, ClipCounts shownClip, ClipCounts behindClip) {
    shownClip_ = shownClip;
    behindClip_ = behindClip;
    shown_ = shown != nullptr;
    hasBehind_ = behind != nullptr;
    shownName_ = shownName;
    behindName_ = behindName;
    if (shown != nullptr) {
        shownCounts_ = *shown;
    }
    if (behind != nullptr) {
        behindCounts_ = *behind;
    }
}

QStringList HistogramOverlay::Legend() const {
    if (!shown_) {
        return {};
    }
    const auto line = [](const QString& name, const ClipCounts& clip) {
        const auto percent = [&clip](int64_t count) {
            return QString::number(
                clip.pixels > 0 ? 100.0 * double(count) / double(clip.pixels) : 0.0, 'f', 2);
        };
        return tr("%1  0: %2 %  255: %3 %").arg(name, percent(clip.atZero), percent(clip.atFull));
    };
    QStringList lines{line(shownName_, shownClip_)};
    if (hasBehind_) {
        lines << line(behindName_, behindClip_);
    }
    return lines;
}

void HistogramOverlay::Paint(QPainter& painter, QSize area) const {
    if (!shown_) {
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
    const QStringList legend = Legend();
    const int legendHeight = static_cast<int>(legend.size()) * textHeight;
    const QRect panel(area.width() - plotWidth - 24, area.height() - plotHeight - legendHeight - 28,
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
        // The shares as Legend gives them, after the name.
        const QString shares = legend[i].mid(name.size() + 2);
        painter.drawText(line.adjusted(swatch + 5 + nameWidth + 10, 0, 0, 0),
                         Qt::AlignRight | Qt::AlignVCenter, shares);
    }
}

}  // namespace Tq::Application
