#pragma once

#include <QString>
#include <cstdint>

#include "libs/common/Range.h"

class QAbstractSpinBox;
class QDoubleSpinBox;
class QSpinBox;
class QWidget;

namespace Tq::Image {

using Tq::Common::RangeD;

// A window's tool tip component. Qt keeps a tool tip on each widget, so registering a text
// here sets the widget's own tool tip; the component exists so that configurators such as
// NumericUpDownFeature have one place to register their texts.
class ToolTip {
  public:
    void SetToolTip(QWidget* control, const QString& text);
    QString GetToolTip(const QWidget* control) const;
};

// A spin-box configuration: value range, increment and number of decimal places.
// Set() gives a spin box exactly these and registers a tool tip with the range, written
// "lower - upper" with the configured decimal places ("0 - 254", "0.7 - 5.0").
class NumericUpDownFeature {
  public:
    constexpr NumericUpDownFeature(RangeD range, double increment, int32_t decimals)
        : range_(range), increment_(increment), decimals_(decimals) {}

    constexpr RangeD Range() const { return range_; }
    constexpr double Increment() const { return increment_; }
    constexpr int32_t Decimals() const { return decimals_; }

    // Integer spin box: the range ends and the increment must be whole numbers within int32
    // and the decimal places 0, else std::invalid_argument (and the box is left untouched).
    // A range whose lower end lies above its upper end is refused the same way.
    void Set(QSpinBox* spinBox, ToolTip& toolTip) const;
    // Decimal spin box: decimal places 0..15, else std::invalid_argument.
    void Set(QDoubleSpinBox* spinBox, ToolTip& toolTip) const;
    // Either kind; std::invalid_argument for a null pointer or another kind of spin box.
    void Set(QAbstractSpinBox* spinBox, ToolTip& toolTip) const;

    QString ToolTipText() const;

  private:
    RangeD range_;
    double increment_;
    int32_t decimals_;
};

}  // namespace Tq::Image
