/*
 * Drives the range and gamma controls of the viewer window through its own widgets and checks what
 * they then show, enable and draw. The tests choose radio buttons or set spin boxes and read the
 * boxes back; several load a generated ramp image first, so that there are values of a real image
 * to write back. Two parameterised suites feed tables of start values through the rule that keeps
 * a lower box below its upper one. The last tests count paints of the curve preview and read its
 * pixels.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QEvent>
#include <QLineEdit>
#include <QTest>

#include "ViewerTestSupport.h"
#include "app/GammaCurve.h"
#include "batch/SaveImageProgress.h"

namespace Tq::Test {
namespace {

using Tq::Application::Range;
using Tq::Application::SaveImageProgress;

// Sets a pair of boxes to (lower, upper) in an order that the coupling leaves alone.
void Show(QSpinBox* lower, QSpinBox* upper, int lo, int hi) {
    // An edited box that reaches its partner is pulled back, so the order matters. From 10..20 to
    // 210..220, writing the lower box first would leave it at 19; since 210 >= 20, the upper box
    // moves first. Needs lo < hi.
    if (lo >= upper->value()) {
        upper->setValue(hi);
        lower->setValue(lo);
    } else {
        lower->setValue(lo);
        upper->setValue(hi);
    }
    // A fatal assertion leaves only this helper: the failure is recorded, but the calling test
    // carries on with its next statement.
    ASSERT_EQ(lower->value(), lo);
    ASSERT_EQ(upper->value(), hi);
}

TEST_F(ViewerTest, OutputRangeChoices) {
    Choose(Radio("rdoOutputFullRange"));
    EXPECT_EQ(Spin("numLowerLimit")->value(), 0);
    EXPECT_EQ(Spin("numUpperLimit")->value(), 255);
    EXPECT_FALSE(Spin("numLowerLimit")->isEnabled());
    EXPECT_FALSE(Spin("numUpperLimit")->isEnabled());

    Choose(Radio("rdoManualRange"));
    EXPECT_TRUE(Spin("numLowerLimit")->isEnabled());
    EXPECT_TRUE(Spin("numUpperLimit")->isEnabled());
    // Manual only unlocks the boxes; the numbers already shown stay as the user's starting point.
    EXPECT_EQ(Spin("numLowerLimit")->value(), 0);
    EXPECT_EQ(Spin("numUpperLimit")->value(), 255);

    // Moves the boxes away from 0..255, so that the values expected below can only come from a
    // fresh write by the next choice.
    Show(Spin("numLowerLimit"), Spin("numUpperLimit"), 30, 40);
    // Keep before any load: the initial stored range 0..255.
    Choose(Radio("rdoKeepIntensityRange"));
    EXPECT_EQ(Spin("numLowerLimit")->value(), 0);
    EXPECT_EQ(Spin("numUpperLimit")->value(), 255);
    EXPECT_FALSE(Spin("numLowerLimit")->isEnabled());
}

TEST_F(ViewerTest, ClickingTheChosenButtonsWritesTheStoredValuesAgain) {
    const Bitmap image = ColourRamp(64, 48, 60, 180);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("photo.png"), image)));
    const int lo = Spin("numLowerLimit")->value();
    const int hi = Spin("numUpperLimit")->value();
    const double gamma = Gamma()->value();
    // Taken as a copy before the boxes are disturbed, so the comparison at the end is against the
    // state right after the load.
    const Range gammaLimits = viewer->GetGammaLimits();

    // Put other values into the boxes behind the choices' backs, then click the chosen ones.
    Show(Spin("numLowerLimit"), Spin("numUpperLimit"), 5, 6);
    Gamma()->setValue(4.0);
    Show(Spin("numGammaLowerLimit"), Spin("numGammaUpperLimit"), 250, 300);
    // These choices are already active, so no checked state changes here. A handler that reacted
    // only to a change of state would leave 5 and 6 in the boxes.
    Choose(Radio("rdoKeepIntensityRange"));
    Choose(Radio("rdoGammaAuto"));
    EXPECT_TRUE(Radio("rdoKeepIntensityRange")->isChecked());
    EXPECT_EQ(Spin("numLowerLimit")->value(), lo);
    EXPECT_EQ(Spin("numUpperLimit")->value(), hi);
    EXPECT_DOUBLE_EQ(Gamma()->value(), gamma);
    EXPECT_EQ(viewer->GetGammaLimits(), gammaLimits);
}

TEST_F(ViewerTest, GammaChoices) {
    Choose(Radio("rdoGammaManual"));
    EXPECT_TRUE(Gamma()->isEnabled());
    EXPECT_TRUE(Spin("numGammaLowerLimit")->isEnabled());
    EXPECT_TRUE(Spin("numGammaUpperLimit")->isEnabled());
    EXPECT_DOUBLE_EQ(Gamma()->value(), 1.2);
    Gamma()->setValue(3.3);
    // The gamma limits may lie outside 0..255, unlike the output range: -40 and 290 are both
    // accepted.
    Show(Spin("numGammaLowerLimit"), Spin("numGammaUpperLimit"), -40, 290);

    // Before any load, Auto puts back 1.2, 0 and 255.
    Choose(Radio("rdoGammaAuto"));
    EXPECT_FALSE(Gamma()->isEnabled());
    EXPECT_FALSE(Spin("numGammaLowerLimit")->isEnabled());
    EXPECT_FALSE(Spin("numGammaUpperLimit")->isEnabled());
    EXPECT_DOUBLE_EQ(Gamma()->value(), 1.2);
    EXPECT_EQ(viewer->GetGammaLimits(), Range(0, 255));

    // After a load, Manual keeps the estimate and Auto puts it back.
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("photo.png"), 60, 180)));
    // Read from the window instead of being written as numbers, so the test holds whatever the
    // estimate for this ramp is.
    const double estimate = Gamma()->value();
    const Range estimateLimits = viewer->GetGammaLimits();
    Choose(Radio("rdoGammaManual"));
    EXPECT_DOUBLE_EQ(Gamma()->value(), estimate);
    EXPECT_EQ(viewer->GetGammaLimits(), estimateLimits);
    Gamma()->setValue(0.7);
    Choose(Radio("rdoGammaAuto"));
    EXPECT_DOUBLE_EQ(Gamma()->value(), estimate);
}

// One edit of one box and the pair expected afterwards. The untouched box keeps its value in each
// row; an edited box that meets or crosses it stops one step short.
struct CouplingCase {
    const char* name;
    // Selects both the pair of boxes and the Manual button that unlocks it.
    bool gammaPair;
    int lower, upper;  // shown before
    bool editUpper;    // which box the user edits
    int typed;
    int expectLower, expectUpper;
};

// Test names show the case name.
void PrintTo(const CouplingCase& c, std::ostream* os) {
    *os << c.name;
}

// With 100..200 shown, 250 in the lower box ends as 200 - 1 = 199, and 30 in the upper box as 100
// + 1 = 101. Equal values count as a collision too: 200 in the lower box also gives 199. The gamma
// rows add the wider ends, -50 and 305.
const CouplingCase couplingCases[] = {
    {"lowerToUpper", false, 100, 200, false, 200, 199, 200},
    {"lowerAboveUpper", false, 100, 200, false, 250, 199, 200},
    {"upperToLower", false, 100, 200, true, 100, 100, 101},
    {"upperBelowLower", false, 100, 200, true, 30, 100, 101},
    {"lowerInOrder", false, 100, 200, false, 150, 150, 200},
    {"upperToMaximumLower", false, 0, 1, true, 1, 0, 1},
    {"lowerAtMaximum", false, 0, 255, false, 254, 254, 255},
    {"gammaLowerToUpper", true, 100, 200, false, 200, 199, 200},
    {"gammaLowerAboveUpper", true, 100, 200, false, 250, 199, 200},
    {"gammaUpperToLower", true, 100, 200, true, 100, 100, 101},
    {"gammaLowerDownToMinus50", true, 100, 200, false, -50, -50, 200},
    {"gammaUpperUpTo305", true, 100, 200, true, 305, 100, 305},
    {"gammaLowerAtMaximum", true, 100, 305, false, 254, 254, 305},
};

class Coupling : public ViewerTest, public ::testing::WithParamInterface<CouplingCase> {
  protected:
    QSpinBox* Lower() const {
        return Spin(GetParam().gammaPair ? "numGammaLowerLimit" : "numLowerLimit");
    }
    QSpinBox* Upper() const {
        return Spin(GetParam().gammaPair ? "numGammaUpperLimit" : "numUpperLimit");
    }
    // Has to run before the edit: the Manual choice enables the boxes, and the start pair is what
    // the row's expected values are worked out from.
    void Enable() {
        Choose(Radio(GetParam().gammaPair ? "rdoGammaManual" : "rdoManualRange"));
        Show(Lower(), Upper(), GetParam().lower, GetParam().upper);
    }
};

// Sets the value from code, so the coupling is checked without the text editing that the next test
// adds.
TEST_P(Coupling, TheEditedBoxGivesWay) {
    const CouplingCase& c = GetParam();
    Enable();
    (c.editUpper ? Upper() : Lower())->setValue(c.typed);
    EXPECT_EQ(Lower()->value(), c.expectLower);
    EXPECT_EQ(Upper()->value(), c.expectUpper);
}

TEST_P(Coupling, TypingAndEnterBehavesTheSame) {
    const CouplingCase& c = GetParam();
    Enable();
    // Keyboard focus takes effect only in a visible window, so the window is shown before the box
    // asks for it.
    viewer->show();
    QSpinBox* box = c.editUpper ? Upper() : Lower();
    box->setFocus();
    // With the old text selected, the first key replaces it; otherwise the typed digits would be
    // added to the number shown.
    box->selectAll();
    QTest::keyClicks(box, QString::number(c.typed));
    // Nothing moves while typing: the value is committed with Enter.
    EXPECT_EQ(Lower()->value(), c.lower);
    // The edited box still reports its old value as well: with 250 typed over 100, the lower box
    // reads 100 until Return commits the text.
    EXPECT_EQ(Upper()->value(), c.upper);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Lower()->value(), c.expectLower);
    EXPECT_EQ(Upper()->value(), c.expectUpper);
}

// Each row runs through both tests above. Row names become part of the test names, so they must be
// unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Coupling, ::testing::ValuesIn(couplingCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The pair on show before the program writes a new one. The row names describe its position
// relative to 100..200, the range that the load test writes.
struct PairCase {
    const char* name;
    int shownLower, shownUpper;
};

// Test names show the case name.
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

// Whatever the boxes show, writing a pair leaves exactly the written ends.
const PairCase pairCases[] = {
    {"belowTheNewPair", 0, 50},   {"aboveTheNewPair", 210, 220}, {"inside", 150, 160},
    {"around", 0, 255},           {"justAbove", 199, 254},       {"sameLower", 100, 101},
    {"straddlingLower", 90, 110}, {"straddlingUpper", 190, 230}, {"tight", 120, 121},
};

class PairWriting : public ViewerTest, public ::testing::WithParamInterface<PairCase> {};

// No fixed order of writing works for each row. From 0..50, writing lower 100 first would give 49;
// from 210..220, writing upper 200 first would give 211. The load has to pick the order by what is
// shown.
TEST_P(PairWriting, LoadWritesTheIntensityRangeExactly) {
    const PairCase& c = GetParam();
    Choose(Radio("rdoManualRange"));
    Show(Spin("numLowerLimit"), Spin("numUpperLimit"), c.shownLower, c.shownUpper);
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("photo.png"), 100, 200)));
    EXPECT_EQ(Spin("numLowerLimit")->value(), 100);
    EXPECT_EQ(Spin("numUpperLimit")->value(), 200);
}

TEST_P(PairWriting, AutoGammaWritesTheEstimateExactly) {
    const PairCase& c = GetParam();
    const Bitmap image = ColourRamp(64, 48, 100, 200);
    Range estimate;
    {
        // Computes the expected limits straight from the image, without the window; only the
        // estimate is kept beyond this block.
        Range range;
        const auto intensity = SaveImageProgress::MakeIntensityImage(image, range);
        SaveImageProgress::AutoGamma(intensity, SaveImageProgress::MakeHistogram(intensity),
                                     estimate);
    }
    // PNG is lossless, so the window estimates from the same pixels as the direct calculation
    // above.
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("photo.png"), image)));
    Choose(Radio("rdoGammaManual"));
    // The shown pair placed around the estimate as the case says (shifted by its lower end).
    const int shift = estimate.Lower() - 100;
    // If the estimate starts at 130, the shift is 30 and the row 0..50 becomes 30..80. The
    // staggered bounds, 253 against 305 and -50 against -49, keep the lower value below the upper
    // one after clamping.
    Show(Spin("numGammaLowerLimit"), Spin("numGammaUpperLimit"),
         std::clamp(c.shownLower + shift, -50, 253), std::clamp(c.shownUpper + shift, -49, 305));
    Choose(Radio("rdoGammaAuto"));
    EXPECT_EQ(viewer->GetGammaLimits(), estimate);
    // The settings handed to a batch must agree with the boxes, not just the boxes with the
    // estimate.
    EXPECT_EQ(viewer->BatchConfig().GammaLimits(), estimate);
}

INSTANTIATE_TEST_SUITE_P(Cases, PairWriting, ::testing::ValuesIn(pairCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewerTest, GammaBoxesShowingTenToTwentyGiveWayToTheEstimate) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("photo.png"), 100, 200)));
    const Range estimate = viewer->GetGammaLimits();
    // Guards the premise: only an estimate starting above 20 collides with the shown upper box
    // when the lower one is written first, which would leave 19.
    ASSERT_GT(estimate.Lower(), 20) << "the image should estimate a domain above 10..20";
    Choose(Radio("rdoGammaManual"));
    Show(Spin("numGammaLowerLimit"), Spin("numGammaUpperLimit"), 10, 20);
    Choose(Radio("rdoGammaAuto"));
    EXPECT_EQ(viewer->GetGammaLimits(), estimate);
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
        }
        // Returning false passes the event on, so the watched widget still paints itself; true
        // would swallow it.
        return false;
    }
};

TEST_F(ViewerTest, OnlyTheGammaBoxesRepaintThePreview) {
    viewer->show();
    QApplication::processEvents();
    PaintCounter counter;
    QWidget* preview = Find<QWidget>("picGammaCurve");
    // The filter is not owned by the preview. Qt drops it when the counter is destroyed at the end
    // of the test, before the window goes.
    preview->installEventFilter(&counter);
    Choose(Radio("rdoManualRange"));
    Choose(Radio("rdoGammaManual"));
    // Handles paints still pending from the two choices, so they are not counted against the first
    // change.
    QApplication::processEvents();

    struct Change {
        std::function<void()> apply;
        bool repaints;
    };
    // Each value differs from the one on show and stays clear of its partner box, so each entry is
    // a single real change.
    const Change changes[] = {
        {[this] { Spin("numLowerLimit")->setValue(10); }, false},
        {[this] { Spin("numUpperLimit")->setValue(100); }, false},
        {[this] { Gamma()->setValue(2.2); }, true},
        {[this] { Spin("numGammaLowerLimit")->setValue(30); }, true},
        {[this] { Spin("numGammaUpperLimit")->setValue(200); }, true},
    };
    for (const Change& c : changes) {
        counter.paints = 0;
        c.apply();
        QApplication::processEvents();
        // Qt may merge several update requests into one paint, so only whether a paint happened is
        // compared, not how many.
        EXPECT_EQ(counter.paints > 0, c.repaints);
    }
}

// Grabbing renders the widget even while the window is hidden. The fixed format makes pixels
// opaque, so they compare directly with qRgb values.
QImage Preview(const LumoraViewer& v) {
    return v.findChild<QWidget*>(QStringLiteral("picGammaCurve"))
        ->grab()
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Exact match: a pixel blended with the background does not count as part of the curve.
bool Gold(const QImage& image, int x, int y) {
    return image.pixel(x, y) == Tq::Application::gammaCurveColor.rgb();
}

TEST_F(ViewerTest, PreviewAtStartRunsFromBottomLeftToTopRightBowingUp) {
    const QImage image = Preview(*viewer);
    ASSERT_EQ(image.size(), QSize(60, 60));
    EXPECT_TRUE(Gold(image, 0, 59));
    EXPECT_TRUE(Gold(image, 59, 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(59, 59), qRgb(0, 0, 0));
    // Above the diagonal in the middle: the curve bows upwards.
    int highest = 60;
    // Rows count downwards, so the smallest y is the highest point. Starting at 60 makes a column
    // without any curve pixel fail the check below.
    for (int y = 0; y < 60; ++y) {
        if (Gold(image, 30, y)) {
            highest = std::min(highest, y);
        }
    }
    // A straight diagonal would cross column 30 at row 59 - 30 = 29, so anything smaller lies
    // above it.
    EXPECT_LT(highest, 29);
}

TEST_F(ViewerTest, PreviewFollowsTheGammaBoxes) {
    Choose(Radio("rdoGammaManual"));
    Show(Spin("numGammaLowerLimit"), Spin("numGammaUpperLimit"), 100, 200);
    const QImage image = Preview(*viewer);
    // Intensities up to 99 lie on the bottom row, above 200 on the top row.
    for (int column = 0; column <= 22; ++column) {
        // With 0..255 spread over 60 columns, one column is about 4.3 levels: column 22 stands
        // near 95, still below the lower limit of 100.
        EXPECT_TRUE(Gold(image, column, 59)) << column;
    }
    for (int column = 48; column < 60; ++column) {
        // Column 48 stands near 207, already past the upper limit of 200.
        EXPECT_TRUE(Gold(image, column, 0)) << column;
        EXPECT_FALSE(Gold(image, column, 59)) << column;
    }
    // Nothing above the flat start.
    for (int y = 0; y < 58; ++y) {
        EXPECT_FALSE(Gold(image, 10, y)) << y;
    }
}

}  // namespace
}  // namespace Tq::Test
