#pragma once

#include "config/EnhanceConfig.h"

namespace Tq::Application {

// The settings the viewer's batch command hands to the batch dialog, from the viewer's controls:
// the method is always lumora (the batch dialog chooses its own); the output type is
// outputFullRange or manualRange when that radio button is chosen, else keepIntensity; the limits
// and gamma values are taken as shown, whatever the output type and gamma choice.
EnhanceConfig MakeBatchConfig(bool fullRange, bool manualRange, int lower, int upper,
                              bool autoGamma, double gamma, int gammaLower, int gammaUpper);

}  // namespace Tq::Application
