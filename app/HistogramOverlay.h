#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "app/ClippingOverlay.h"
#include "libs/raster/Bitmap.h"

class QPainter;
class QRect;
class QSize;

namespace Tq::Application {

// The histogram drawn over the picture's bottom-right corner: the shown picture's counts solid,
// another picture's (the original's, behind a result) faintly behind them, with a legend line
// for each naming it and giving the shares of its pixels with a colour channel at 0 and at 255
// (the pixels the clipping view marks).
class HistogramOverlay {
    Q_DECLARE_TR_FUNCTIONS(HistogramOverlay)

  public:
    using Counts = std::array<int64_t, 256>;

    // `shown` nullptr hides the overlay; `behind` may be nullptr. The counts are copied.
    void Set(const Counts* shown, const Counts* behind, const QString& shownName,
             const QString& behindName, ClipCounts shownClip = {}, ClipCounts behindClip = {});
    // The shown picture's red, green and blue counts, drawn in a panel of their own beside the
    // brightness one; nullptr leaves it out.
    using ChannelCounts = std::array<Counts, 3>;
    void SetChannels(const ChannelCounts* rgb);
    bool ChannelsShown() const { return shown_ && hasChannels_; }
    const ChannelCounts& Channels() const { return channels_; }
    // Where the panels stand in an area of `area`: the brightness panel in the bottom-right
    // corner, the colour one left of it (empty when not shown).
    QRect BrightnessPanel(QSize area) const;
    QRect ChannelPanel(QSize area) const;
    bool Shown() const { return shown_; }
    const Counts& ShownCounts() const { return shownCounts_; }
    // The legend's lines: "Result  0: 0.00 %  255: 13.50 %", the shown histogram's first.
    QStringList Legend() const;
    // Draws the overlay, when shown, in an area of `area`.
    void Paint(QPainter& painter, QSize area) const;

  private:
    bool shown_ = false;
    bool hasBehind_ = false;
    Counts shownCounts_{};
    Counts behindCounts_{};
    ClipCounts shownClip_;
    bool hasChannels_ = false;
    ChannelCounts channels_{};
    ClipCounts behindClip_;
    QString shownName_;
    QString behindName_;
};

// The counts of each colour channel's values (red, green, blue) of `bmp`'s own bytes: 24- and
// 32-bit pixels (alpha not counted) and 8-bit indexed ones by their palette; all zero otherwise.
HistogramOverlay::ChannelCounts CountChannels(const Tq::Raster::Bitmap& bmp);

}  // namespace Tq::Application
