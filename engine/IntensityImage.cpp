#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "config/EnhanceConfig.h"
#include "engine/GuardedRegion.h"
#include "engine/InPlace.h"
#include "engine/IntensityScan.h"
#include "engine/PixelLayout.h"
#include "engine/ToneEngine.h"
#include "libs/common/TqException.h"

namespace Tq::Application {

namespace {

using Engine::Detail::Layout;
template <Layout L>
using LayoutTag = std::integral_constant<Layout, L>;

// The gates every reading of intensities passes, in this order: `prepare` (allocations), the
// pixel format, the read lock; then `scan(LayoutTag, scan0, stride, lowest, highest)` reads the
// pixels and widens [lowest, highest]. Failures become "2:Failed to load the image file:" +
// cause; a single intensity writes the range and is refused as constant brightness.
template <class Prepare, class Scan>
void ScanGuarded(const Bitmap& bmp, Range& intensityRange, Prepare&& prepare, Scan&& scan) {
    uint8_t lowest = 255;
    uint8_t highest = 0;
    const auto error = Engine::Detail::RunGuarded([&] {
        prepare();
        const Layout layout = Engine::Detail::LayoutOf(bmp.Format());
        if (layout == Layout::rejected) {
            throw Tq::Common::TqException(Msg::rerrNotSupportedPixelFormat);
        }
        const Tq::Raster::BitmapLock lock(bmp, Tq::Raster::ImageLockMode::ReadOnly);
        const std::ptrdiff_t stride = lock.Stride();
        switch (layout) {
            case Layout::bgr24:
                scan(LayoutTag<Layout::bgr24>{}, lock.Scan0(), stride, lowest, highest);
                break;
            case Layout::bgrx32:
                scan(LayoutTag<Layout::bgrx32>{}, lock.Scan0(), stride, lowest, highest);
                break;
            case Layout::index8:
                scan(LayoutTag<Layout::index8>{}, lock.Scan0(), stride, lowest, highest);
                break;
            case Layout::rejected:
                break;
        }
    });
    if (error) {
        throw Tq::Common::TqException(std::string(Msg::rerrLoadImageFile) + *error);
    }

    intensityRange = Range(lowest, highest);
    if (intensityRange.Difference() <= 0) {
        throw Tq::Common::TqException(std::string(Msg::rerrMakeIntensityImage) +
                                      Msg::rerrConstantBrightnessImage);
    }
}

}  // namespace

IntensityImage ToneEngine::MakeIntensityImage(const Bitmap& bmp, Range& intensityRange) {
    const int32_t width = bmp.Width();
    const int32_t height = bmp.Height();
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    IntensityImage intensity;
    ScanGuarded(
        bmp, intensityRange,
        [&] { intensity = IntensityImage(w * static_cast<std::size_t>(std::max(height, 0))); },
        [&](auto layout, const uint8_t* scan0, std::ptrdiff_t stride, uint8_t& lowest,
            uint8_t& highest) {
            uint8_t* out = intensity.data();
            // Whole rows, written where they belong in the intensity image.
            Engine::Detail::ScanIntensities<decltype(layout)::value>(
                scan0, stride, width, height, std::max<std::size_t>(w, 1),
                [&](int32_t y, std::size_t x0) {
                    return out + static_cast<std::size_t>(y) * w + x0;
                },
                [&](const uint8_t* bytes, std::size_t n) {
                    Engine::Detail::TakeExtremes(bytes, n, lowest, highest);
                });
        });
    return intensity;
}

namespace Engine {

Histogram AnalyseIntensity(const Bitmap& bmp, Range& intensityRange) {
    Detail::HistogramCounter counter;
    ScanGuarded(
        bmp, intensityRange, [] {},
        [&](auto layout, const uint8_t* scan0, std::ptrdiff_t stride, uint8_t& lowest,
            uint8_t& highest) {
            // Stretches small enough to stay in the first-level cache between being written
            // and being counted.
            alignas(64) uint8_t stretch[4096];
            Detail::ScanIntensities<decltype(layout)::value>(
                scan0, stride, bmp.Width(), bmp.Height(), sizeof(stretch),
                [&](int32_t, std::size_t) { return stretch; },
                [&](const uint8_t* bytes, std::size_t n) {
                    Detail::TakeExtremes(bytes, n, lowest, highest);
                    counter.Add(bytes, n);
                });
        });
    return counter.Result();
}

}  // namespace Engine

}  // namespace Tq::Application
