/*
 * Draws the gamma curve into an image and checks its pixels against points computed separately in
 * this file. The parameterized test compares whole images over a table of gammas, limits and
 * sizes, while two further tests pin single columns to numbers worked out by hand. The last test
 * compares the computed points with each other, without drawing, to fix which way the curve bows.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/GammaCurve.h"
#include "libs/common/General.h"
#include "libs/common/IntToIntMap.h"

namespace {

using Tq::Application::DrawGammaCurve;
using Tq::Application::gammaCurveColor;
using Tq::Common::General;
using Tq::Common::IntToIntMap;
using Tq::Common::Range;

QImage Draw(QSize size, double gamma, Range limits) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);  // the preview must paint every pixel
    QPainter painter(&image);
    DrawGammaCurve(painter, size, gamma, limits);
    painter.end();
    return image;
}

// The preview's points, written out independently: one per column.
std::vector<QPoint> Points(QSize size, double gamma, Range limits) {
    // Both maps run from intensity to pixel, so the column loop uses h backwards to find a
    // column's intensity and then forwards to place the point.
    const IntToIntMap h(Range(0, 255), Range(0, size.width() - 1));
    const IntToIntMap v(Range(0, 255), Range(0, size.height() - 1));
    std::vector<QPoint> points;
    for (int i = 0; i < size.width(); ++i) {
        const int x = h.ThickFToX(i);
        int y = 0;
        // Clamping outside the limits keeps the base of pow between 0 and 1; a negative base with
        // a fractional exponent would give NaN. With limits 100 to 200 and gamma 1.2, intensity
        // 150 gives Round(0.5^(1/1.2) * 255) = 143.
        if (x > limits.Upper()) {
            y = 255;
        } else if (x >= limits.Lower()) {
            y = General::Round(
                std::pow(double(x - limits.Lower()) / double(limits.Difference()), 1.0 / gamma) *
                255.0);
        }
        // Image rows count downwards, so the height is flipped: on 60 rows, a mapped value of 13
        // lands on row 60 - 13 - 1 = 46.
        points.emplace_back(h.ThickXToF(x), size.height() - v.ThickXToF(y) - 1);
    }
    return points;
}

struct CurveCase {
    const char* name;
    double gamma;
    Range limits;
    QSize size;
};

// Test names show the case name.
void PrintTo(const CurveCase& c, std::ostream* os) {
    *os << c.name;
}

// The narrow domain has a difference of 1, so the curve jumps from 0 at intensity 127 to 255 at
// 128. The 140 by 90 area is the one that is not square, so mixing up width and height would show
// there.
const CurveCase curveCases[] = {
    {"start", 1.2, Range(0, 255), QSize(60, 60)},
    {"flatThenRising", 1.2, Range(100, 200), QSize(60, 60)},
    {"widerDomain", 1.2, Range(0, 305), QSize(60, 60)},
    {"negativeLower", 1.2, Range(-50, 255), QSize(60, 60)},
    {"strongest", 5.0, Range(0, 255), QSize(60, 60)},
    {"bowsDown", 0.7, Range(0, 255), QSize(60, 60)},
    {"narrowDomain", 2.0, Range(127, 128), QSize(60, 60)},
    {"largerArea", 1.8, Range(20, 230), QSize(140, 90)},
};

class CurvePixels : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurvePixels, EveryPointIsGoldOnBlack) {
    const CurveCase& c = GetParam();
    const QImage image = Draw(c.size, c.gamma, c.limits);
    int gold = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The assertion ends the test at the first wrong pixel instead of reporting thousands.
            // A pixel left white from Draw fails here too.
            ASSERT_TRUE(p == qRgb(0, 0, 0) || p == gammaCurveColor.rgb())
                << "pixel (" << x << ", " << y << ") is " << std::hex << p;
            gold += p == gammaCurveColor.rgb() ? 1 : 0;
        }
    }
    // This holds even where the first computed point lies higher, as with a negative lower limit,
    // because the line itself starts in the corner.
    EXPECT_TRUE(image.pixel(0, c.size.height() - 1) == gammaCurveColor.rgb())
        << "starts at the bottom-left pixel";
    for (const QPoint& p : Points(c.size, c.gamma, c.limits)) {
        EXPECT_EQ(image.pixel(p), gammaCurveColor.rgb()) << p.x() << ", " << p.y();
    }
    // A one-pixel line: at most a few pixels per column.
    EXPECT_LE(gold, c.size.width() * c.size.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CurvePixels, ::testing::ValuesIn(curveCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(GammaCurve, WiderDomainEndsWellBelowTheTop) {
    // Round((255/305)^(1/1.2) * 255) = 220, on row 59 - ThickXToF(220) = 8.
    const QImage image = Draw(QSize(60, 60), 1.2, Range(0, 305));
    EXPECT_EQ(image.pixel(59, 8), gammaCurveColor.rgb());
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(image.pixel(59, y), qRgb(0, 0, 0)) << y;
    }
}

TEST(GammaCurve, NegativeLowerLimitRisesFromTheBottomLeftCorner) {
    // Intensity 0 gives Round((50/305)^(1/1.2) * 255) = 57, row 59 - 13 = 46: the first
    // segment climbs column 0 from the corner.
    const QImage image = Draw(QSize(60, 60), 1.2, Range(-50, 255));
    for (int y = 46; y <= 59; ++y) {
        EXPECT_EQ(image.pixel(0, y), gammaCurveColor.rgb()) << y;
    }
    // One row above the first point must stay black, which shows that the climb stops at row 46.
    EXPECT_EQ(image.pixel(0, 45), qRgb(0, 0, 0));
}

TEST(GammaCurve, GreaterGammaBowsHigher) {
    // A smaller row is higher on the image, so "bows higher" is tested with less-than. Halfway
    // through the limits, gamma 5.0 gives 0.5^(1/5) = 0.87 of the full height, gamma 1.0 gives 0.5
    // and gamma 0.7 gives 0.37.
    auto rowAtMiddle = [](double gamma) {
        const auto points = Points(QSize(60, 60), gamma, Range(0, 255));
        return points[30].y();
    };
    EXPECT_LT(rowAtMiddle(5.0), rowAtMiddle(1.2));
    EXPECT_LT(rowAtMiddle(1.2), rowAtMiddle(1.0));
    EXPECT_GT(rowAtMiddle(0.7), rowAtMiddle(1.0));  // bows downwards
}

}  // namespace
