/*
 * Builds tables of doubles that give each brightness level its new level, by equalising a
 * histogram, by a power curve or by the mean of the two. In the shaped overloads the contrast
 * limit acts on the histogram counts first, and the strength then pulls the finished curve towards
 * the identity. A range passed to the equalisation bounds its output, while one passed to the
 * power curve bounds its input, so the mixed curve needs both. Entries stay unrounded here.
 */
#include "engine/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Tq::Application::Engine {

int32_t PixelCount(const Bitmap& bmp) {
    // Both factors are widened before multiplying: 50000 x 50000 is 2,500,000,000, which would
    // overflow int32 and is returned as 2147483647.
    const int64_t count = int64_t{bmp.Width()} * int64_t{bmp.Height()};
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits) {
    const auto lower = static_cast<double>(limits.Lower());
    const auto span = static_cast<double>(limits.Difference());
    const auto total = static_cast<double>(totalCount);
    EnhanceCurve curve(histogram.size());
    // The running count is 64-bit so that a histogram whose counts add up beyond int32 cannot
    // overflow; for every real histogram it equals the 32-bit count.
    int64_t running = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        running += histogram[i];
        // With limits 10..250, a bin reached by half of the pixels maps to 10 + 0.5 * 240 = 130.
        // The last entry equals upper only if the histogram adds up to totalCount.
        curve[i] = lower + (static_cast<double>(running) * span) / total;
    }
    return curve;
}

EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                             double contrastLimit) {
    // The empty case must leave here too, because the level count is a divisor below.
    if (contrastLimit <= 0.0 || histogram.empty()) {
        return MakeLumoraCurve(totalCount, histogram, limits);
    }
    const auto levels = static_cast<double>(histogram.size());
    const auto total = static_cast<double>(totalCount);
    // For 25600 pixels, 256 levels and a limit of 2, clip is 200; a single bin of 1000 then leaves
    // an excess of 800 and a share of 3.125.
    const double clip = contrastLimit * total / levels;
    double excess = 0.0;
    for (const int32_t count : histogram) {
        excess += std::max(0.0, static_cast<double>(count) - clip);
    }
    const double share = excess / levels;
    const auto lower = static_cast<double>(limits.Lower());
    const auto span = static_cast<double>(limits.Difference());
    EnhanceCurve curve(histogram.size());
    double running = 0.0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        // Cutting and sharing preserve the total, so the curve still ends at upper. A cut bin adds
        // clip + share, slightly more than clip, and an empty bin still adds share.
        running += std::min(static_cast<double>(histogram[i]), clip) + share;
        curve[i] = lower + (running * span) / total;
    }
    return curve;
}

void ApplyStrength(EnhanceCurve& curve, double strength) {
    if (strength >= 1.0) {
        return;
    }
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const auto identity = static_cast<double>(i);
        // At strength 0.5, entry 100 with value 180 becomes 100 + 0.5 * 80 = 140.
        curve[i] = identity + strength * (curve[i] - identity);
    }
}

EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                             CurveShape shape) {
    EnhanceCurve curve = MakeLumoraCurve(totalCount, histogram, limits, shape.contrastLimit);
    ApplyStrength(curve, shape.strength);
    return curve;
}

// Only the strength is used: there are no counts here for a contrast limit to cut.
EnhanceCurve MakeGammaCurve(double gamma, Range limits, CurveShape shape) {
    EnhanceCurve curve = MakeGammaCurve(gamma, limits);
    ApplyStrength(curve, shape.strength);
    return curve;
}

EnhanceCurve MakeMixedCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                            double gamma, Range gammaLimits, CurveShape shape) {
    const EnhanceCurve equalisation =
        MakeLumoraCurve(totalCount, histogram, limits, shape.contrastLimit);
    const EnhanceCurve power = MakeGammaCurve(gamma, gammaLimits);
    EnhanceCurve mixed(std::min(equalisation.size(), power.size()));
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] = (power[i] + equalisation[i]) * 0.5;
    }
    // Strength is applied once, to the mean; the contrast limit has already shaped the
    // equalisation half alone.
    ApplyStrength(mixed, shape.strength);
    return mixed;
}

EnhanceCurve MakeGammaCurve(double gamma, Range limits) {
    constexpr RangeD outputRange{0.0, 255.0};
    const auto span = static_cast<double>(limits.Difference());
    const double exponent = 1.0 / gamma;
    EnhanceCurve curve(256);
    for (int32_t i = 0; i < 256; ++i) {
        double entry;
        if (i > limits.Upper()) {
            entry = 255.0;
        } else if (i < limits.Lower()) {
            entry = 0.0;
        } else {
            // With lower == upper this is 0 / 0; the NaN power is clamped to 0.0 by Limit.
            const double t = static_cast<double>(int64_t{i} - limits.Lower()) / span;
            // For limits 0..200 and gamma 2, level 50 gives 0.25^0.5 * 256 = 128. At the upper
            // limit the power is 1, and the resulting 256 is clamped to 255.
            entry = outputRange.Limit(std::pow(t, exponent) * 256.0);
        }
        curve[static_cast<std::size_t>(i)] = entry;
    }
    return curve;
}

EnhanceCurve MakeMixedCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                            double gamma, Range gammaLimits) {
    const EnhanceCurve equalisation = MakeLumoraCurve(totalCount, histogram, limits);
    const EnhanceCurve power = MakeGammaCurve(gamma, gammaLimits);
    EnhanceCurve mixed(std::min(equalisation.size(), power.size()));
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] = (power[i] + equalisation[i]) * 0.5;
    }
    return mixed;
}

}  // namespace Tq::Application::Engine
