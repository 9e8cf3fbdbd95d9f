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

int EnhanceConfig::FirstFailedCheck() const noexcept {
    if (!General::IsEnumMember<LumoraMethodType>(static_cast<int32_t>(lumoraMethod_))) {
        return 1;
    }
    if (!General::IsEnumMember<IntensityOutputType>(static_cast<int32_t>(intensityOutputMethod_))) {
        return 2;
    }
    if (!lowerLimitRange.Contains(limits_.Lower())) {
        return 3;
    }
    if (!upperLimitRange.Contains(limits_.Upper())) {
        return 4;
    }
    if (limits_.Difference() <= 0) {
        return 5;
    }
    if (!gammaRange.Contains(gamma_)) {
        return 6;
    }
    if (!gammaLowerLimitRange.Contains(gammaLimits_.Lower())) {
        return 7;
    }
    if (!gammaUpperLimitRange.Contains(gammaLimits_.Upper())) {
        return 8;
    }
    if (gammaLimits_.Difference() <= 0) {
        return 9;
    }
    return 0;
}

}  // namespace Tq::Application
