#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Tq::Common {

// A closed range of two int32 values, kept in the order given and never checked.
// Difference() may be zero or negative; Contains() is then false for every value of a
// reversed range, and Limit() clamps into the interval between the two ends whatever their
// order, so that no caller can hand std::clamp a reversed range.
class Range {
  public:
    constexpr Range() = default;
    constexpr Range(int32_t lower, int32_t upper) : lower_(lower), upper_(upper) {}

    constexpr int32_t Lower() const { return lower_; }
    constexpr int32_t Upper() const { return upper_; }
    constexpr void SetLower(int32_t v) { lower_ = v; }
    constexpr void SetUpper(int32_t v) { upper_ = v; }

    // upper - lower, exact for every pair of int32.
    constexpr int64_t Difference() const {
        return static_cast<int64_t>(upper_) - static_cast<int64_t>(lower_);
    }
    constexpr bool Contains(int32_t v) const { return lower_ <= v && v <= upper_; }
    constexpr int32_t Limit(int32_t v) const {
        const int32_t lo = std::min(lower_, upper_);
        const int32_t hi = std::max(lower_, upper_);
        return v < lo ? lo : (v > hi ? hi : v);
    }

    friend constexpr bool operator==(const Range&, const Range&) = default;

  private:
    int32_t lower_ = 0;
    int32_t upper_ = 0;
};

// The same over float64. NaN is contained in no range; Limit(NaN) gives the lower end, so a
// clamped value is never NaN (as long as the ends themselves are numbers).
class RangeD {
  public:
    constexpr RangeD() = default;
    constexpr RangeD(double lower, double upper) : lower_(lower), upper_(upper) {}
    constexpr explicit RangeD(const Range& r)
        : lower_(static_cast<double>(r.Lower())), upper_(static_cast<double>(r.Upper())) {}

    constexpr double Lower() const { return lower_; }
    constexpr double Upper() const { return upper_; }
    constexpr double Difference() const { return upper_ - lower_; }
    constexpr bool Contains(double v) const { return lower_ <= v && v <= upper_; }
    constexpr double Limit(double v) const {
        const double lo = lower_ < upper_ ? lower_ : upper_;
        const double hi = lower_ < upper_ ? upper_ : lower_;
        if (!(v == v)) {
            return lower_;
        }
        return v < lo ? lo : (v > hi ? hi : v);
    }

    friend constexpr bool operator==(const RangeD&, const RangeD&) = default;

  private:
    double lower_ = 0.0;
    double upper_ = 0.0;
};

}  // namespace Tq::Common
