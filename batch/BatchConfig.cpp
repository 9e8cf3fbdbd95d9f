#include "batch/BatchConfig.h"

namespace Tq::Application {

EnhanceConfig MakeBatchConfig(bool fullRange, bool manualRange, int lower, int upper,
                              bool autoGamma, double gamma, int gammaLower, int gammaUpper) {
    const IntensityOutputType outputType = fullRange     ? IntensityOutputType::outputFullRange
                                           : manualRange ? IntensityOutputType::manualRange
                                                         : IntensityOutputType::keepIntensity;
    return EnhanceConfig(LumoraMethodType::lumora, outputType, Range(lower, upper), autoGamma,
                         gamma, Range(gammaLower, gammaUpper));
}

}  // namespace Tq::Application
