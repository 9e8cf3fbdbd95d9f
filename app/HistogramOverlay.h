#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "app/ClippingOverlay.h"

class QPainter;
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
    ClipCounts behindClip_;
    QString shownName_;
    QString behindName_;
};

}  // namespace Tq::Application
