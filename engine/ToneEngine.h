#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/EnhanceConfig.h"
#include "libs/common/Range.h"
#include "libs/raster/Bitmap.h"
#include "libs/raster/PixelBuffer.h"

namespace Tq::Application {

using Tq::Raster::Bitmap;

// One byte per pixel, row after row without gaps (W x H bytes).
using IntensityImage = std::vector<uint8_t, Tq::Raster::PixelAllocator<uint8_t>>;
// 256 counts; element v is the number of pixels of intensity v.
using Histogram = std::vector<int32_t>;
// 256 float64 output intensities, not rounded.
using EnhanceCurve = std::vector<double>;

// What shapes a method's curve before its one rounding. The defaults leave the curve as the
// method makes it.
struct CurveShape {
    // 0..1: the curve becomes identity + strength * (curve - identity).
    double strength = 1.0;
    // The equalisation's histogram is clipped at this many times the mean count per level and
    // the excess spread evenly over every level; 0 is no limit. Read by the equalisation (and so
    // by the mix and the local method), not by the power curve.
    double contrastLimit = 0.0;
};

// The shape the settings of `config` ask for (strength in percent, the method's limit).
CurveShape ShapeOf(const EnhanceConfig& config);

// The tone engine: stateless operations, callable from any thread on images of their own.
// No operation changes the image or arrays that it is given, and none leaves an image locked.
class ToneEngine {
  protected:
    // Only a class that exposes the operations as its own (the batch progress dialog) makes one.
    ToneEngine() = default;

  public:
    // Intensity = the largest of the three colour bytes, or the index of an 8-bit indexed image.
    // Throws TqException "2:Failed to load the image file:" + cause for a rejected pixel format
    // (cause "1:...") or a failed allocation or lock; intensityRange is then left as it was.
    // Throws "3:Failed to make the intensity image:5:The brightness is constant." when every
    // pixel has the same intensity, after writing that range to intensityRange.
    static IntensityImage MakeIntensityImage(const Bitmap& bmp, Range& intensityRange);

    static Histogram MakeHistogram(std::span<const uint8_t> intensityImage);

    // Estimates gamma and gamma domain from the histogram; writes the domain to `limits`
    // (1 <= lower < upper <= 255) and returns the gamma clamped into 0.7..5.0. Never fails.
    // With no pixel in the upper half of the domain the estimate is 5.0, or 1.5 when the
    // domain holds no pixel at all. Bins missing from a short histogram count as empty.
    static double AutoGamma(std::span<const uint8_t> intensityImage,
                            std::span<const int32_t> histogram, Range& limits);
    // The same from the pixel count alone, all the intensity image is consulted for.
    static double AutoGamma(std::size_t pixelCount, std::span<const int32_t> histogram,
                            Range& limits);

    // The three methods return an enhanced copy of bmp. They fail only with TqException
    // "6:Failed to apply the enhance curve:" + cause, or with the unwrapped error of the copy.
    static Bitmap Lumora(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits);
    static Bitmap GammaCorrection(const Bitmap& bmp, double gamma, Range limits);
    static Bitmap Mixed(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                        double gamma, Range gammaLimits);

    // The same three with their curve shaped; a default shape gives the bytes of the above.
    static Bitmap Lumora(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                         CurveShape shape);
    static Bitmap GammaCorrection(const Bitmap& bmp, double gamma, Range limits, CurveShape shape);
    static Bitmap Mixed(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                        double gamma, Range gammaLimits, CurveShape shape);

    // Local equalisation: bmp is cut into `tiles` (fewer where the picture has fewer pixels
    // across or down), each tile gets the equalisation curve of its own intensities into
    // `limits`, shaped by `shape`, and every pixel takes the bilinear blend of the curves of the
    // four tiles whose centres surround it, scaling its three colour bytes as the other methods
    // do. Fails like the methods above.
    static Bitmap Local(const Bitmap& bmp, Range limits, TileGrid tiles, CurveShape shape);
};

}  // namespace Tq::Application
