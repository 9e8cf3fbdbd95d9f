/*
 * Applies range, step and decimal settings to Qt spin boxes through NumericUpDownFeature::Set and
 * reads the boxes back. One table holds integer settings that must arrive unchanged, together with
 * a tool tip showing the range; a second holds settings that must be refused with
 * std::invalid_argument while the box keeps its state. Separate tests cover the decimal box, the
 * overload taking a QAbstractSpinBox, and null pointers.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <stdexcept>

#include "libs/widgets/NumericUpDownFeature.h"

namespace {

using Tq::Image::NumericUpDownFeature;
using Tq::Image::RangeD;
using Tq::Image::ToolTip;

// The expected min, max and step are written out as integers next to the doubles inside feature,
// so the checks do not depend on the conversion they test.
struct IntCase {
    const char* name;
    NumericUpDownFeature feature;
    int min;
    int max;
    int step;
    const char* toolTip;
};

// Test names show the case name.
void PrintTo(const IntCase& c, std::ostream* os) {
    *os << c.name;
}

// The four integer boxes of the viewer, plus a wider step.
const IntCase intCases[] = {
    {"lowerLimit", {RangeD(0, 254), 1.0, 0}, 0, 254, 1, "0 - 254"},
    {"upperLimit", {RangeD(1, 255), 1.0, 0}, 1, 255, 1, "1 - 255"},
    {"gammaLowerLimit", {RangeD(-50, 254), 1.0, 0}, -50, 254, 1, "-50 - 254"},
    {"gammaUpperLimit", {RangeD(1, 305), 1.0, 0}, 1, 305, 1, "1 - 305"},
    {"stepFive", {RangeD(-10, 10), 5.0, 0}, -10, 10, 5, "-10 - 10"},
};

class IntegerSpinBox : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerSpinBox, GetsExactlyTheConfiguration) {
    const IntCase& c = GetParam();
    // A box that starts with Qt's defaults (0..99) and a value outside the new range.
    QSpinBox box;
    // 99 lies above the range of stepFive, which ends at 10, so there the box has to pull its
    // value down; the last two checks look at that.
    box.setValue(99);
    ToolTip tip;
    c.feature.Set(&box, tip);
    EXPECT_EQ(box.minimum(), c.min);
    EXPECT_EQ(box.maximum(), c.max);
    EXPECT_EQ(box.singleStep(), c.step);
    EXPECT_EQ(tip.GetToolTip(&box), QString::fromLatin1(c.toolTip));
    EXPECT_EQ(box.toolTip(), QString::fromLatin1(c.toolTip));
    EXPECT_GE(box.value(), c.min);
    EXPECT_LE(box.value(), c.max);
}

TEST_P(IntegerSpinBox, AbstractOverloadDispatches) {
    const IntCase& c = GetParam();
    QSpinBox box;
    ToolTip tip;
    // The cast hides the box's real type from overload resolution, so Set has to find out at run
    // time that it was given a QSpinBox.
    c.feature.Set(static_cast<QAbstractSpinBox*>(&box), tip);
    EXPECT_EQ(box.minimum(), c.min);
    EXPECT_EQ(box.maximum(), c.max);
    EXPECT_EQ(box.singleStep(), c.step);
}

INSTANTIATE_TEST_SUITE_P(Configurations, IntegerSpinBox, ::testing::ValuesIn(intCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DecimalSpinBox, GammaConfigurationGivesRangeStepAndOneDecimal) {
    // Qt's default box has two decimals; the configuration must end with one, and the bounds
    // must not be rounded by the old decimal count.
    QDoubleSpinBox box;
    // With no decimals a lower bound of 0.7 would be rounded to 1, so Set has to change the
    // decimals before the range.
    box.setDecimals(0);
    ToolTip tip;
    const NumericUpDownFeature gamma(RangeD(0.7, 5.0), 0.1, 1);
    gamma.Set(&box, tip);
    EXPECT_EQ(box.decimals(), 1);
    EXPECT_DOUBLE_EQ(box.minimum(), 0.7);
    EXPECT_DOUBLE_EQ(box.maximum(), 5.0);
    EXPECT_DOUBLE_EQ(box.singleStep(), 0.1);
    // The upper bound reads 5.0, not 5: the tool tip uses the configured number of decimals.
    EXPECT_EQ(box.toolTip(), QStringLiteral("0.7 - 5.0"));
    box.setValue(1.2);
    box.stepBy(1);
    EXPECT_DOUBLE_EQ(box.value(), 1.3);
}

TEST(DecimalSpinBox, AbstractOverloadDispatches) {
    QDoubleSpinBox box;
    ToolTip tip;
    NumericUpDownFeature(RangeD(0.7, 5.0), 0.1, 1).Set(static_cast<QAbstractSpinBox*>(&box), tip);
    EXPECT_EQ(box.decimals(), 1);
    EXPECT_DOUBLE_EQ(box.maximum(), 5.0);
}

struct RefusedCase {
    const char* name;
    NumericUpDownFeature feature;
};

// Test names show the case name.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// What an integer box cannot hold exactly is refused rather than silently rounded.
const RefusedCase refusedForIntegerBox[] = {
    {"decimals", {RangeD(0, 10), 1.0, 1}},       {"fractionalBound", {RangeD(0.5, 10), 1.0, 0}},
    {"fractionalStep", {RangeD(0, 10), 0.5, 0}}, {"reversed", {RangeD(10, 0), 1.0, 0}},
    {"beyondInt32", {RangeD(0, 3e9), 1.0, 0}},
};

class RefusedIntegerConfiguration : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedIntegerConfiguration, ThrowsAndLeavesTheBoxAlone) {
    QSpinBox box;
    // None of the refused cases has these bounds, so a configuration applied in part before the
    // throw would show in the checks below.
    box.setRange(3, 7);
    ToolTip tip;
    // Each case breaks one rule: "decimals" has whole bounds and a whole step but asks for one
    // decimal place, and the 3e9 of "beyondInt32" is above 2147483647, the largest 32-bit int.
    EXPECT_THROW(GetParam().feature.Set(&box, tip), std::invalid_argument);
    EXPECT_EQ(box.minimum(), 3);
    EXPECT_EQ(box.maximum(), 7);
    EXPECT_TRUE(box.toolTip().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedIntegerConfiguration,
                         ::testing::ValuesIn(refusedForIntegerBox),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NumericUpDownFeature, RefusesOtherSpinBoxesAndNull) {
    ToolTip tip;
    const NumericUpDownFeature f(RangeD(0, 10), 1.0, 0);
    // A QDateTimeEdit is a QAbstractSpinBox too, but neither of the two numeric kinds.
    QDateTimeEdit other;
    EXPECT_THROW(f.Set(static_cast<QAbstractSpinBox*>(&other), tip), std::invalid_argument);
    // The cast names the overload that is meant, which a bare nullptr could not do.
    EXPECT_THROW(f.Set(static_cast<QSpinBox*>(nullptr), tip), std::invalid_argument);
    EXPECT_THROW(f.Set(static_cast<QDoubleSpinBox*>(nullptr), tip), std::invalid_argument);
    QDoubleSpinBox decimal;
    // A negative number of decimals is refused even for the box that does take decimals.
    EXPECT_THROW(NumericUpDownFeature(RangeD(0, 1), 0.1, -1).Set(&decimal, tip),
                 std::invalid_argument);
}

}  // namespace
