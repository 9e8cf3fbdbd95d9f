#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "config/EnhanceConfig.h"
#include "engine/ToneEngine.h"
#include "libs/common/General.h"

namespace Tq::Application {

namespace {

// The ratio of the lower to the upper mass of the gamma domain. An empty upper half is the one
// case the formula leaves open, and this is the one place that decides it:
// - lower mass > 0, upper mass 0: the ratio is taken as infinite, which, like every ratio above
//   17.25, gives the top of gammaRange (5.0): all pixels of the domain are in its dark half;
// - both masses 0 (or a negative lower mass): the ratio is taken as 0, as when only the upper
//   half holds pixels, which gives 1.5: nothing argues for more brightening.
double MassRatio(int64_t lowerMass, int64_t upperMass) {
    if (upperMass == 0) {
        return lowerMass > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return static_cast<double>(lowerMass) / static_cast<double>(upperMass);
}

double GammaFromRatio(double ratio) {
    if (std::isinf(ratio) && ratio > 0) {
        return EnhanceConfig::gammaRange.Upper();
    }
    const double estimate = Tq::Common::General::Round((ratio * 0.2 + 1.5) * 10.0) / 10.0;
    return EnhanceConfig::gammaRange.Limit(estimate);
}

}  // namespace

double ToneEngine::AutoGamma(std::span<const uint8_t> intensityImage,
                             std::span<const int32_t> histogram, Range& limits) {
    return AutoGamma(intensityImage.size(), histogram, limits);
}

double ToneEngine::AutoGamma(std::size_t pixelCount, std::span<const int32_t> histogram,
                             Range& limits) {
    const auto count = static_cast<double>(pixelCount);
    const double lowThreshold = count * 0.05;
    const double highThreshold = count * 0.95;
    // Bins beyond the array count as empty, so a short histogram cannot be read past its end.
    const auto bin = [&](int32_t i) -> int64_t {
        return static_cast<std::size_t>(i) < histogram.size()
                   ? histogram[static_cast<std::size_t>(i)]
                   : 0;
    };

    // An end that is never reached (a histogram that does not belong to the intensity image)
    // is taken as 255, so that the domain below still ends up within 1..255.
    int32_t lowEnd = 255;
    int32_t highEnd = 255;
    bool lowFound = false;
    bool highFound = false;
    int64_t running = 0;
    for (int32_t i = 0; i < 256; ++i) {
        running += bin(i);
        const auto r = static_cast<double>(running);
        if (!lowFound && r > lowThreshold) {
            lowEnd = i;
            lowFound = true;
        }
        if (!highFound && r > highThreshold) {
            highEnd = i;
            highFound = true;
        }
    }

    if (lowEnd == highEnd) {
        lowEnd = lowEnd - 1;
    }
    if (lowEnd <= 0) {
        lowEnd = 1;
    }
    if (highEnd <= lowEnd) {
        highEnd = lowEnd + 1;
    }
    limits = Range(lowEnd, highEnd);

    const int32_t middle = (highEnd - lowEnd) / 2 + lowEnd;
    int64_t lowerMass = 0;
    int64_t upperMass = 0;
    for (int32_t i = lowEnd; i <= middle; ++i) {
        lowerMass += bin(i);
    }
    for (int32_t i = middle + 1; i <= highEnd; ++i) {
        upperMass += bin(i);
    }
    return GammaFromRatio(MassRatio(lowerMass, upperMass));
}

}  // namespace Tq::Application
