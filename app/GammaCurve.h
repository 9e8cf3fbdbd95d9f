#pragma once

#include <QColor>
#include <QSize>

#include "libs/common/Range.h"

class QPainter;

namespace Tq::Application {

// The gamma curve preview: black background, a one-pixel gold line through one point per
// pixel column. Column i stands for intensity x = ThickFToX(i) of the map 0..255 <-> 0..W-1;
// its output is 0 below `limits`, 255 above it, else Round(((x - L) / (U - L))^(1/gamma) * 255),
// drawn at row H - 1 - ThickXToF(output) of the map 0..255 <-> 0..H-1. The first segment
// starts at the bottom-left pixel. Needs L < U and gamma > 0 (the controls guarantee both).
void DrawGammaCurve(QPainter& painter, QSize size, double gamma, Tq::Common::Range limits);

inline const QColor gammaCurveColor{255, 215, 0};

}  // namespace Tq::Application
