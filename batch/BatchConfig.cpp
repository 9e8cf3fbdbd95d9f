/*
 * Turns the viewer's control values into an EnhanceConfig in one step; fullRange is tested before
 * manualRange, so with both set the output type is outputFullRange, and the limits are passed on
 * regardless.
 */
#include "batch/BatchConfig.h"

namespace Tq::Application {

EnhanceConfig MakeBatchConfig(const BatchControls& controls) {
    const IntensityOutputType outputType = controls.fullRange ? IntensityOutputType::outputFullRange
                                           : controls.manualRange
                                               ? IntensityOutputType::manualRange
                                               : IntensityOutputType::keepIntensity;
    return EnhanceConfig(LumoraMethodType::lumora, outputType, controls.limits, controls.autoGamma,
                         controls.gamma, controls.gammaLimits);
}

}  // namespace Tq::Application
