/*
 * Stores copies of brightness and channel counts and paints them as translucent panels over a
 * picture. The setters fill the arrays and the flags that say which of them are valid; the panel
 * methods work out positions from the area and those flags, and Paint draws panels, bars and
 * legend from both. Legend builds the text lines that Paint takes apart again, so the two depend
 * on one format. CountChannels stands apart and produces the channel counts from a bitmap's bytes.
 */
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

// A null pointer clears only the flag and leaves the old counts in the array, so code that reads
// the counts has to test the flag first.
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

void HistogramOverlay::SetChannels(const ChannelCounts* rgb) {
    hasChannels_ = rgb != nullptr;
    if (rgb != nullptr) {
        channels_ = *rgb;
    }
}

namespace {

constexpr int plotWidth = 256;
constexpr int plotHeight = 90;

// Measured with a default font, because the panel positions are also asked for without a painter.
// Paint sets the same pixel size; change both together, or the text no longer fits its panel.
int LegendHeight(int lines) {
    QFont font;
    font.setPixelSize(11);
    return lines * QFontMetrics(font).height();
}

}  // namespace

QRect HistogramOverlay::BrightnessPanel(QSize area) const {
    const int legendHeight = LegendHeight(hasBehind_ ? 2 : 1);
    // In an area 800 wide the left edge is 800 - 256 - 24 = 520 and the panel ends at 792, 8
    // pixels from the right edge. The legend height cancels out vertically, so the panel ends 10
    // pixels above the bottom and grows upwards.
    return QRect(area.width() - plotWidth - 24, area.height() - plotHeight - legendHeight - 28,
                 plotWidth + 16, plotHeight + legendHeight + 18);
}

QRect HistogramOverlay::ChannelPanel(QSize area) const {
    if (!ChannelsShown()) {
        return {};
    }
    // The offsets leave a gap of 8 pixels between the panels. QRect::bottom() is top + height - 1,
    // so 15 rather than 16 gives both panels the same last row.
    const QRect brightness = BrightnessPanel(area);
    // Beside the brightness panel along the bottom edge, as low as it: the corner already
    // covered, the least of the picture hidden.
    return QRect(brightness.left() - plotWidth - 24, brightness.bottom() - plotHeight - 15,
                 plotWidth + 16, plotHeight + 16);
}

HistogramOverlay::ChannelCounts CountChannels(const Tq::Raster::Bitmap& bmp) {
    using Tq::Raster::PixelFormat;
    HistogramOverlay::ChannelCounts counts{};
    if (bmp.IsNull()) {
        return counts;
    }
    // The bytes of a pixel lie in the order blue, green, red, while the counts are indexed red,
    // green, blue.
    const auto add = [&counts](uint8_t b, uint8_t g, uint8_t r) {
        ++counts[0][r];
        ++counts[1][g];
        ++counts[2][b];
    };
    for (int y = 0; y < bmp.Height(); ++y) {
        // Rows are found by the stride, since they may be padded, and y is widened before the
        // multiplication so that the offset of a large picture does not overflow an int.
        const uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        switch (bmp.Format()) {
            case PixelFormat::Format24bppRgb:
                for (int x = 0; x < bmp.Width(); ++x) {
                    add(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
                }
                break;
            case PixelFormat::Format32bppRgb:
            case PixelFormat::Format32bppArgb:
            case PixelFormat::Format32bppPArgb:
                for (int x = 0; x < bmp.Width(); ++x) {
                    add(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
                }
                break;
            case PixelFormat::Format8bppIndexed:
                for (int x = 0; x < bmp.Width(); ++x) {
                    const auto& palette = bmp.Palette();
                    // An index beyond the palette counts as black, so each channel's counts still
                    // add up to width times height.
                    const uint32_t c = row[x] < palette.size() ? palette[row[x]] : 0xFF000000u;
                    add(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                        static_cast<uint8_t>(c >> 16));
                }
                break;
            default:
                // The format is the same for all rows, so this leaves on the first one with
                // nothing counted.
                return {};
        }
    }
    return counts;
}

QStringList HistogramOverlay::Legend() const {
    if (!shown_) {
        return {};
    }
    const auto line = [](const QString& name, const ClipCounts& clip) {
        // 135 pixels of 1000 give "13.50". Without pixels the share is 0.00 instead of a division
        // by zero.
        const auto percent = [&clip](int64_t count) {
            return QString::number(
                clip.pixels > 0 ? 100.0 * double(count) / double(clip.pixels) : 0.0, 'f', 2);
        };
        // Paint removes the name and the two spaces after it to get the shares, so a translation
        // must keep %1 first and two characters behind it.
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
    constexpr int swatch = 10;
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height();
    const QStringList legend = Legend();
    const int legendHeight = static_cast<int>(legend.size()) * textHeight;
    const QRect panel = BrightnessPanel(area);
    (void)legendHeight;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(panel, 5, 5);
    const QRect plot(panel.left() + 8, panel.top() + 8, plotWidth, plotHeight);

    // Scaled to the tallest inner bin: a spike of clipped pixels at either end would flatten
    // the rest; it is cut at the top, and its share is given in numbers below.
    int64_t tallest = 1;
    // The start value of 1 keeps the division below defined when the inner bins are all empty.
    // Both histograms enter, so they are drawn to one scale and can be compared.
    for (int i = 1; i < 255; ++i) {
        tallest = std::max({tallest, shownCounts_[static_cast<std::size_t>(i)],
                            hasBehind_ ? behindCounts_[static_cast<std::size_t>(i)] : 0});
    }
    // Each bin becomes a step one pixel wide. With a tallest inner bin of 200, a count of 50 has
    // the share 0.25 and rises 22.5 pixels; an end bin of 1000 is cut to 1.0 and fills the 90.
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
    // Drawn first, so that the shown picture's bars lie over it.
    if (hasBehind_) {
        drawBars(behindCounts_, behindColour);
    }
    drawBars(shownCounts_, shownColour);

    if (ChannelsShown()) {
        const QRect rgbPanel = ChannelPanel(area);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawRoundedRect(rgbPanel, 5, 5);
        const QRect rgbPlot(rgbPanel.left() + 8, rgbPanel.top() + 8, plotWidth, plotHeight);
        // One scale for the three channels, so that their heights can be compared with each other.
        int64_t top = 1;
        for (const Counts& c : channels_) {
            for (int i = 1; i < 255; ++i) {
                top = std::max(top, c[static_cast<std::size_t>(i)]);
            }
        }
        // Added up, where the three overlap the plot turns white.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // In the order of the channel counts: red, green, blue.
        const QColor colours[] = {QColor(220, 40, 40, 200), QColor(40, 200, 40, 200),
                                  QColor(50, 90, 255, 200)};
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            QPainterPath path;
            path.moveTo(rgbPlot.left(), rgbPlot.bottom() + 1);
            for (int i = 0; i < 256; ++i) {
                const double share =
                    std::min(1.0, double(channels_[c][static_cast<std::size_t>(i)]) / double(top));
                const double y = rgbPlot.bottom() + 1 - share * plotHeight;
                path.lineTo(rgbPlot.left() + i, y);
                path.lineTo(rgbPlot.left() + i + 1, y);
            }
            path.lineTo(rgbPlot.left() + 256, rgbPlot.bottom() + 1);
            path.closeSubpath();
            painter.fillPath(path, colours[c]);
        }
        // Ends the additive mode before the legend, whose black swatch ground would add nothing
        // and stay invisible.
        painter.restore();
    }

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
        // The bar colours are translucent; on a black ground the swatch comes close to the bars on
        // the dark panel.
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
