/*
 * Paints the gamma preview column by column: `horizontal` turns a column into an intensity, the
 * limits and the gamma give its output, and `vertical` turns that into a row. The painter is left
 * with the changed pen and hint.
 */
#include "app/GammaCurve.h"

#include <QPainter>
#include <QPen>
#include <cmath>

#include "libs/common/General.h"
#include "libs/common/IntToIntMap.h"

namespace Tq::Application {

using Tq::Common::General;
using Tq::Common::IntToIntMap;
using Tq::Common::Range;

void DrawGammaCurve(QPainter& painter, QSize size, double gamma, Range limits) {
    const int w = size.width();
    const int h = size.height();
    painter.fillRect(0, 0, w, h, Qt::black);
    // Without a column or row the maps below would get ranges ending at -1.
    if (w < 1 || h < 1) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(gammaCurveColor);
    pen.setWidth(1);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);

    const IntToIntMap horizontal(Range(0, 255), Range(0, w - 1));
    const IntToIntMap vertical(Range(0, 255), Range(0, h - 1));
    const double span = static_cast<double>(limits.Difference());
    QPoint previous(0, h - 1);
    for (int i = 0; i < w; ++i) {
        const int x = horizontal.ThickFToX(i);
        int y = 0;
        if (x > limits.Upper()) {
            y = 255;
        } else if (x < limits.Lower()) {
            y = 0;
        } else {
            // With limits 0 to 255 and gamma 2, x = 64 gives (64 / 255)^(1/2) * 255 = 127.7, so y
            // is 128.
            y = General::Round(
                std::pow(static_cast<double>(x - limits.Lower()) / span, 1.0 / gamma) * 255.0);
        }
        const QPoint point(horizontal.ThickXToF(x), h - vertical.ThickXToF(y) - 1);
        painter.drawLine(previous, point);
        previous = point;
    }
}

}  // namespace Tq::Application
