#pragma once

// The analysis of an image for a caller that needs only its histogram, such as the batch:
// straight from the pixels, without the intensity image.

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// The histogram of bmp's intensities and their range in `intensityRange`: what
// ToneEngine::MakeIntensityImage followed by MakeHistogram give, with the same errors in the
// same cases (and intensityRange written or left alone as they do it).
Histogram AnalyseIntensity(const Bitmap& bmp, Range& intensityRange);

}  // namespace Tq::Application::Engine
