/*
 * Stores the settings of one enhancement as given and tests them only when asked. A config can
 * therefore hold values out of range until FirstFailedCheck runs its tests in a fixed order and
 * returns the first that fails. Strength, contrast limit and tiles are not constructor arguments:
 * they start from the class defaults and change through their setters.
 */
#include "config/EnhanceConfig.h"

namespace Tq::Application {

using Tq::Common::General;

EnhanceConfig::EnhanceConfig()
    : EnhanceConfig(Default::lumoraMethod, Default::intensityOutputMethod, Default::limits,
                    Default::IsAutoGamma, Default::gamma, Default::gammaLimits) {}

EnhanceConfig::EnhanceConfig(LumoraMethodType lumoraMethod,
                             IntensityOutputType intensityOutputMethod, Range limits,
                             bool isAutoGamma, double gamma, Range gammaLimits)
    : lumoraMethod_(lumoraMethod),
      intensityOutputMethod_(intensityOutputMethod),
      limits_(limits),
      isAutoGamma_(isAutoGamma),
      gamma_(gamma),
      gammaLimits_(gammaLimits) {}

ConfigCheck EnhanceConfig::FirstFailedCheck() const noexcept {
    // The enumeration has a fixed underlying type, so a number such as 7 can be cast to it without
    // being a member.
    if (!General::IsEnumMember<LumoraMethodType>(static_cast<int32_t>(lumoraMethod_))) {
        return ConfigCheck::method;
    }
    if (!General::IsEnumMember<IntensityOutputType>(static_cast<int32_t>(intensityOutputMethod_))) {
        return ConfigCheck::outputType;
    }
    if (!lowerLimitRange.Contains(limits_.Lower())) {
        return ConfigCheck::lowerLimit;
    }
    if (!upperLimitRange.Contains(limits_.Upper())) {
        return ConfigCheck::upperLimit;
    }
    // The two bounds overlap: Lower 200 with Upper 100 passes both tests above and fails here, as
    // equal values do.
    if (limits_.Difference() <= 0) {
        return ConfigCheck::limitsOrder;
    }
    if (!gammaRange.Contains(gamma_)) {
        return ConfigCheck::gamma;
    }
    if (!gammaLowerLimitRange.Contains(gammaLimits_.Lower())) {
        return ConfigCheck::gammaLowerLimit;
    }
    if (!gammaUpperLimitRange.Contains(gammaLimits_.Upper())) {
        return ConfigCheck::gammaUpperLimit;
    }
    if (gammaLimits_.Difference() <= 0) {
        return ConfigCheck::gammaLimitsOrder;
    }
    if (!strengthRange.Contains(strength_)) {
        return ConfigCheck::strength;
    }
    // 0 means off but lies outside 1.0 to 20.0, so it is let through first; 0.5 still fails.
    if (contrastLimit_ != 0.0 && !contrastLimitRange.Contains(contrastLimit_)) {
        return ConfigCheck::contrastLimit;
    }
    if (!tileCountRange.Contains(tiles_.columns) || !tileCountRange.Contains(tiles_.rows)) {
        return ConfigCheck::tiles;
    }
    return ConfigCheck::passed;
}

double EnhanceConfig::EffectiveContrastLimit() const {
    // The stored value stays 0, so ContrastLimit() still reports off while the local method works
    // with 2.0.
    if (lumoraMethod_ == LumoraMethodType::local && contrastLimit_ == 0.0) {
        return recommendedContrastLimit;
    }
    return contrastLimit_;
}

}  // namespace Tq::Application
