/*
 * Applies a range, step and number of decimal places to Qt spin boxes. The overload for
 * QAbstractSpinBox finds the actual kind and hands over to the matching typed overload. Those
 * check the whole configuration before calling the first setter, so a refused one leaves the box
 * as it was, and register the tool tip last.
 */
#include "libs/widgets/NumericUpDownFeature.h"

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <cmath>
#include <stdexcept>

#include "libs/common/General.h"

namespace Tq::Image {

namespace {

// 254.0 passes and 0.7 fails, as its floor is 0. Both int32 limits are included and are exact as
// doubles; NaN and infinities fail the first test.
bool IsWholeInt32(double v) {
    return std::isfinite(v) && std::floor(v) == v && v >= -2147483648.0 && v <= 2147483647.0;
}

}  // namespace

void ToolTip::SetToolTip(QWidget* control, const QString& text) {
    control->setToolTip(text);
}

QString ToolTip::GetToolTip(const QWidget* control) const {
    return control->toolTip();
}

QString NumericUpDownFeature::ToolTipText() const {
    // Set() refuses negative places, but this method can be called without it, so they are shown
    // as 0 here.
    const int places = decimals_ < 0 ? 0 : decimals_;
    return QStringLiteral("%1 - %2")
        .arg(range_.Lower(), 0, 'f', places)
        .arg(range_.Upper(), 0, 'f', places);
}

void NumericUpDownFeature::Set(QSpinBox* spinBox, ToolTip& toolTip) const {
    if (spinBox == nullptr) {
        throw std::invalid_argument("NumericUpDownFeature::Set: no spin box");
    }
    if (decimals_ != 0 || !IsWholeInt32(range_.Lower()) || !IsWholeInt32(range_.Upper()) ||
        !IsWholeInt32(increment_) || range_.Lower() > range_.Upper()) {
        throw std::invalid_argument(
            "NumericUpDownFeature::Set: an integer spin box needs whole bounds and increment "
            "and no decimal places, lower end first");
    }
    // Both ends have passed IsWholeInt32, so there is no fraction to lose here.
    spinBox->setRange(Common::General::Round(range_.Lower()),
                      Common::General::Round(range_.Upper()));
    spinBox->setSingleStep(Common::General::Round(increment_));
    toolTip.SetToolTip(spinBox, ToolTipText());
}

void NumericUpDownFeature::Set(QDoubleSpinBox* spinBox, ToolTip& toolTip) const {
    if (spinBox == nullptr) {
        throw std::invalid_argument("NumericUpDownFeature::Set: no spin box");
    }
    // The finite tests are needed besides the order test, since a comparison with NaN is false and
    // would let it through.
    if (decimals_ < 0 || decimals_ > 15 || !std::isfinite(range_.Lower()) ||
        !std::isfinite(range_.Upper()) || !std::isfinite(increment_) ||
        range_.Lower() > range_.Upper()) {
        throw std::invalid_argument(
            "NumericUpDownFeature::Set: decimal places must be 0..15, the values finite and the "
            "lower end first");
    }
    // Decimals first: QDoubleSpinBox rounds its bounds to the decimal places it has.
    spinBox->setDecimals(decimals_);
    // A new box has two decimal places, so a lower end of 0.001 set before the decimals would
    // become 0.00.
    spinBox->setRange(range_.Lower(), range_.Upper());
    spinBox->setSingleStep(increment_);
    toolTip.SetToolTip(spinBox, ToolTipText());
}

// qobject_cast gives null for a null pointer too, so that case also ends in the final throw.
void NumericUpDownFeature::Set(QAbstractSpinBox* spinBox, ToolTip& toolTip) const {
    if (auto* d = qobject_cast<QDoubleSpinBox*>(spinBox)) {
        Set(d, toolTip);
    } else if (auto* i = qobject_cast<QSpinBox*>(spinBox)) {
        Set(i, toolTip);
    } else {
        throw std::invalid_argument(
            "NumericUpDownFeature::Set: needs a QSpinBox or a QDoubleSpinBox");
    }
}

}  // namespace Tq::Image
