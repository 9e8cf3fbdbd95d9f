#pragma once

// The automatic correction: from the histogram of a photo's brightest channel alone, the levels
// a careful photographer would set. Engine-internal; the rest of the program goes through
// ToneEngine and the batch through InPlace.h. Every decision is made here.

#include <cstdint>
#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// What the correction decided for one photo, in linear light (0..1 of the sRGB white).
struct AutoDecision {
    // Subtracted from the brightest channel before the gain: the veil of a haze, a dull shot's
    // raised black, the noise floor that a lifted underexposure would show.
    double black = 0.0;
    // The exposure change in stops (positive brightens).
    double stops = 0.0;
    // Taken off all three colour bytes alike before the scale (8-bit levels): the part of a
    // veil that washed the colours out.
    double commonBlack = 0.0;
};

// The decision for a histogram of 8-bit intensities (256 bins; missing bins count as empty).
// An empty histogram decides nothing (black 0, stops 0).
AutoDecision DecideAutoCorrection(std::span<const int32_t> histogram);

// The curve of that decision, 256 entries in 0..255: level v in linear light minus the black,
// times 2^stops, with a shoulder that brings the brightest level to white instead of clipping
// it, back in sRGB. Then shaped by `shape.strength`; the contrast limit is not read (the
// correction uses no equalisation).
EnhanceCurve MakeAutoCurve(std::span<const int32_t> histogram, CurveShape shape);

// The decision's common black scaled by `shape.strength`, for Engine::ApplyEnhanceCurve.
double AutoCommonBlack(std::span<const int32_t> histogram, CurveShape shape);

}  // namespace Tq::Application::Engine
