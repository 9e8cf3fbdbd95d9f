#include "engine/Analysis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/EnhanceConfig.h"
#include "engine/IgnoreInvalidArgument.h"
#include "engine/IntensityScan.h"
#include "engine/PixelLayout.h"
#include "libs/common/TqException.h"

namespace Tq::Application {

namespace {

using Engine::Detail::Layout;

// The one pass over an image's intensities behind the intensity image and the analysis. The
// gates, in this order: `prepare` (allocations), the pixel format, the read lock. Then the
// intensities of every row, in stretches of at most `stretch` pixels, are written where
// `place(y, x0)` says and handed to `take(bytes, n)` while still in the cache, and their range
// is gathered. Failures become "2:Failed to load the image file:" + cause; a single intensity
// writes the range and is refused as constant brightness.
template <class Prepare, class Place, class Take>
void ScanImage(const Bitmap& bmp, Range& intensityRange, std::size_t stretch, Prepare&& prepare,
               Place&& place, Take&& take) {
    uint8_t lowest = 255;
    uint8_t highest = 0;
    const auto takeWithRange = [&](const uint8_t* bytes, std::size_t n) {
        Engine::Detail::TakeExtremes(bytes, n, lowest, highest);
        take(bytes, n);
    };
    const auto error = Engine::Detail::RunIgnoringInvalidArgument([&] {
        prepare();
        const Layout layout = Engine::Detail::LayoutOf(bmp.Format());
        if (layout == Layout::rejected) {
            throw Tq::Common::TqException(Msg::rerrNotSupportedPixelFormat);
        }
        const Tq::Raster::BitmapLock lock(bmp, Tq::Raster::ImageLockMode::ReadOnly);
        const auto scan = [&]<Layout L>() {
            Engine::Detail::ScanIntensities<L>(lock.Scan0(), lock.Stride(), bmp.Width(),
                                               bmp.Height(), stretch, place, takeWithRange);
        };
        switch (layout) {
            case Layout::bgr24:
                scan.template operator()<Layout::bgr24>();
                break;
            case Layout::bgrx32:
                scan.template operator()<Layout::bgrx32>();
                break;
            case Layout::index8:
                scan.template operator()<Layout::index8>();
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
    const auto w = static_cast<std::size_t>(std::max(bmp.Width(), 0));
    const auto h = static_cast<std::size_t>(std::max(bmp.Height(), 0));
    IntensityImage intensity;
    // Whole rows, written where they belong in the intensity image.
    ScanImage(
        bmp, intensityRange, std::max<std::size_t>(w, 1),
        [&] { intensity = IntensityImage(w * h); },
        [&](int32_t y, std::size_t x0) {
            return intensity.data() + static_cast<std::size_t>(y) * w + x0;
        },
        [](const uint8_t*, std::size_t) {});
    return intensity;
}

Histogram ToneEngine::MakeHistogram(std::span<const uint8_t> intensityImage) {
    Engine::Detail::HistogramCounter counter;
    counter.Add(intensityImage.data(), intensityImage.size());
    return counter.Result();
}

namespace Engine {

Histogram AnalyseIntensity(const Bitmap& bmp, Range& intensityRange) {
    Detail::HistogramCounter counter;
    // Stretches small enough to stay in the first-level cache between being written and being
    // counted.
    alignas(64) uint8_t stretch[4096];
    ScanImage(
        bmp, intensityRange, sizeof(stretch), [] {}, [&](int32_t, std::size_t) { return stretch; },
        [&](const uint8_t* bytes, std::size_t n) { counter.Add(bytes, n); });
    return counter.Result();
}

}  // namespace Engine

}  // namespace Tq::Application
