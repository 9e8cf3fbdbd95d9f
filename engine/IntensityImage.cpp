#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/EnhanceConfig.h"
#include "engine/GuardedRegion.h"
#include "engine/PixelLayout.h"
#include "engine/ToneEngine.h"
#include "libs/common/TqException.h"

namespace Tq::Application {

namespace {

using Engine::Detail::Layout;

// One typed loop per layout. The row's intensities are written first and its extremes taken
// from the written bytes, so both loops stay simple enough for the compiler to vectorise.
template <Layout L>
void ScanRows(const uint8_t* scan0, std::ptrdiff_t stride, int32_t width, int32_t height,
              uint8_t* out, uint8_t& lowest, uint8_t& highest) {
    const auto w = static_cast<std::size_t>(width);
    uint8_t lo = lowest;
    uint8_t hi = highest;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = scan0 + y * stride;
        uint8_t* dst = out + static_cast<std::size_t>(y) * w;
        Engine::Detail::BrightestBytes<L>(src, w, dst);
        for (std::size_t x = 0; x < w; ++x) {
            lo = std::min(lo, dst[x]);
            hi = std::max(hi, dst[x]);
        }
    }
    lowest = lo;
    highest = hi;
}

}  // namespace

IntensityImage ToneEngine::MakeIntensityImage(const Bitmap& bmp, Range& intensityRange) {
    const int32_t width = bmp.Width();
    const int32_t height = bmp.Height();
    uint8_t lowest = 255;
    uint8_t highest = 0;
    IntensityImage intensity;

    const auto error = Engine::Detail::RunGuarded([&] {
        intensity = IntensityImage(static_cast<std::size_t>(std::max(width, 0)) *
                                   static_cast<std::size_t>(std::max(height, 0)));
        const Layout layout = Engine::Detail::LayoutOf(bmp.Format());
        if (layout == Layout::rejected) {
            throw Tq::Common::TqException(Msg::rerrNotSupportedPixelFormat);
        }
        const Tq::Raster::BitmapLock lock(bmp, Tq::Raster::ImageLockMode::ReadOnly);
        const std::ptrdiff_t stride = lock.Stride();
        switch (layout) {
            case Layout::bgr24:
                ScanRows<Layout::bgr24>(lock.Scan0(), stride, width, height, intensity.data(),
                                        lowest, highest);
                break;
            case Layout::bgrx32:
                ScanRows<Layout::bgrx32>(lock.Scan0(), stride, width, height, intensity.data(),
                                         lowest, highest);
                break;
            case Layout::index8:
                ScanRows<Layout::index8>(lock.Scan0(), stride, width, height, intensity.data(),
                                         lowest, highest);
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
    return intensity;
}

}  // namespace Tq::Application
