/*
 * Counts intensity bytes by feeding the whole span to a HistogramCounter and returning its result.
 */
#include "engine/IntensityScan.h"
#include "engine/ToneEngine.h"

namespace Tq::Application {

Histogram ToneEngine::MakeHistogram(std::span<const uint8_t> intensityImage) {
    Engine::Detail::HistogramCounter counter;
    counter.Add(intensityImage.data(), intensityImage.size());
    return counter.Result();
}

}  // namespace Tq::Application
