#pragma once

#include "config/EnhanceConfig.h"

namespace Tq::Application {

// The viewer's controls that the batch takes over, as shown. The defaults are those of the
// controls before any load.
struct BatchControls {
    bool fullRange = false;    // "output full range" chosen
    bool manualRange = false;  // "manual range" chosen
    Range limits{0, 255};
    bool autoGamma = true;
    double gamma = 1.2;
    Range gammaLimits{0, 255};
};

// The settings the viewer's batch command hands to the batch dialog: the method is always lumora
// (the batch dialog chooses its own); the output type is outputFullRange or manualRange when that
// radio button is chosen (full range first), else keepIntensity; the limits and gamma values are
// taken as shown, whatever the output type and gamma choice.
EnhanceConfig MakeBatchConfig(const BatchControls& controls);

}  // namespace Tq::Application
