#pragma once

// The tone engine for 16-bit images (Tq::Raster::IsHighDepth), beside the 8-bit operations,
// which keep refusing these formats. The analysis is the 8-bit one, made from the brightest
// 16-bit sample of each pixel reduced with rounding (Tq::Raster::EightBitsOf), so that every
// method makes exactly the curve it makes for 8 bits; the curve is then read at 16-bit
// precision, linearly between its 256 entries, before the one rounding of each sample.

#include <cstdint>
#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// The 8-bit intensity of every pixel of a 16-bit image (W x H bytes), and their range in
// `intensityRange`. Throws TqException "2:Failed to load the image file:" + cause for a format
// that is not 16-bit (or a failed allocation or lock), and "3:...:5:The brightness is constant."
// after writing the range, as MakeIntensityImage does.
IntensityImage HighDepthIntensity(const Bitmap& bmp, Range& intensityRange);

// The 16-bit value of `curve` (256 entries of 8-bit levels) at 16-bit intensity i: the curve
// read at i / 257 between its two neighbouring entries, times 257. Not rounded.
double CurveAt16(std::span<const double> curve, uint32_t i);

// Applies `curve` to a 16-bit image in place: every colour sample c of a pixel whose brightest
// sample is I becomes clamp(Round(c * CurveAt16(curve, I) / I)) (a grey sample
// clamp(Round(CurveAt16(curve, c)))); black stays black, alpha and padding are never touched.
// Throws TqException "6:Failed to apply the enhance curve:" + cause for a locked image, a short
// curve or a format that is not 16-bit, before any sample is written. A commonBlack above 0 (in
// 8-bit levels, so 257 times as many samples) is taken off the colour samples first as
// ApplyEnhanceCurve takes it off bytes.
void ApplyCurveHighDepth(Bitmap& bmp, std::span<const double> curve, double commonBlack = 0.0);

// The local method on a 16-bit image in place: the tile curves of its 8-bit intensities
// (`intensity`, from HighDepthIntensity) as ToneEngine::Local makes them, each pixel taking the
// bilinear blend of its four tiles' curves read as CurveAt16 reads one. Errors as above.
void ApplyLocalHighDepth(Bitmap& bmp, std::span<const uint8_t> intensity, Range limits,
                         TileGrid tiles, CurveShape shape);

}  // namespace Tq::Application::Engine
