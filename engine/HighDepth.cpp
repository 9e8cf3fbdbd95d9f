/*
 * Reads and rewrites pictures with 16-bit samples (grey, three colours, or three colours with
 * alpha) using tone curves that have only 256 entries. One function reduces the picture to a
 * tightly packed 8-bit image of each pixel's brightest channel and finds its range; the other two
 * map the pixels in place, with one curve for the whole picture or with curves blended between
 * tiles. The local one takes such an 8-bit image as input, so that image has to be made before the
 * samples are changed. Rows are worked in bands while a lock on the bitmap is held, and failures
 * are rethrown wrapped in the error of the step they stopped.
 */
#include "engine/HighDepth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/EnhanceConfig.h"
#include "engine/LocalCurves.h"
#include "engine/RecordErrors.h"
#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"

namespace Tq::Application::Engine {

namespace {

using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;
using Tq::Raster::PixelFormat;

// CurveAt16 indexes a curve up to entry 255 without checking, so each curve that reaches it must
// have this many entries.
constexpr std::size_t kLevels = 256;

// Samples per pixel of a 16-bit format; 0 for any other.
std::size_t ChannelsOf(PixelFormat format) {
    switch (format) {
        case PixelFormat::Format16bppGrayScale:
            return 1;
        case PixelFormat::Format48bppRgb:
            return 3;
        case PixelFormat::Format64bppArgb:
            return 4;
        // Callers take 0 as the sign to refuse the picture; it must never reach a loop as the
        // pixel step.
        default:
            return 0;
    }
}

// The program's one rounding (half away from zero) clamped into 0..65535; NaN gives 0.
inline uint16_t Sample16(double value) {
    // The negated test is what catches NaN, which fails every comparison; negative values end here
    // too.
    if (!(value >= 0.5)) {
        return 0;
    }
    // Has to come before the cast: converting a double beyond the int32 range, infinity included,
    // is undefined.
    if (value >= 65534.5) {
        return 65535;
    }
    auto whole = static_cast<int32_t>(value + 0.5);
    // value + 0.5 may round up for a value just below a half.
    if (static_cast<double>(whole) - 0.5 > value) {
        --whole;
    }
    return static_cast<uint16_t>(whole);
}

// The stride counts bytes, so the offset is added before the cast to 16-bit samples.
uint16_t* Row(uint8_t* scan0, std::ptrdiff_t stride, int32_t y) {
    return reinterpret_cast<uint16_t*>(scan0 + y * stride);
}

// The fourth sample of a 64-bit pixel is alpha and takes no part, so opacity never influences the
// tone.
inline uint16_t Brightest(const uint16_t* p, std::size_t channels) {
    return channels == 1 ? p[0] : std::max(std::max(p[0], p[1]), p[2]);
}

// `row` is called once for each row, with bands possibly running at the same time, so it may write
// to its own row only and must treat shared tables as read-only.
void RunRows(int32_t height, std::ptrdiff_t stride, const std::function<void(int32_t)>& row) {
    Tq::Common::RunBands(Tq::Common::SplitRows(height, stride),
                         [&](int32_t, int32_t y0, int32_t y1) {
                             for (int32_t y = y0; y < y1; ++y) {
                                 row(y);
                             }
                         });
}

[[noreturn]] void ThrowApplyError(const Tq::Common::Failure& cause) {
    using Tq::Common::Reason;
    throw Tq::Common::TqException(Tq::Common::Failure(Reason::applyEnhanceCurve).Wrapping(cause));
}

// Locks bmp for writing and checks its format, or throws the apply error.
std::unique_ptr<BitmapLock> LockForApply(Bitmap& bmp) {
    // Both the format refusal and a failed lock are raised inside the recorded block, so either
    // one reaches the caller wrapped as the apply error. The bitmap stays locked for as long as
    // the caller keeps the returned pointer.
    std::unique_ptr<BitmapLock> lock;
    const auto error = Detail::RecordErrors([&] {
        if (ChannelsOf(bmp.Format()) == 0) {
            throw Tq::Common::TqException(
                Tq::Common::Failure(Tq::Common::Reason::unsupportedPixelFormat));
        }
        lock = std::make_unique<BitmapLock>(bmp, ImageLockMode::ReadWrite);
    });
    if (error) {
        ThrowApplyError(*error);
    }
    return lock;
}

}  // namespace

// The output has no row padding: pixel (x, y) is at y * width + x. A failure while reading leaves
// `intensityRange` as it was, but a picture of constant brightness is refused only after the range
// has been set.
IntensityImage HighDepthIntensity(const Bitmap& bmp, Range& intensityRange) {
    IntensityImage intensity;
    uint8_t lowest = 255;
    uint8_t highest = 0;
    const auto error = Detail::RecordErrors([&] {
        const std::size_t channels = ChannelsOf(bmp.Format());
        if (channels == 0) {
            throw Tq::Common::TqException(
                Tq::Common::Failure(Tq::Common::Reason::unsupportedPixelFormat));
        }
        const BitmapLock lock(bmp, ImageLockMode::ReadOnly);
        const auto w = static_cast<std::size_t>(bmp.Width());
        intensity.resize(w * static_cast<std::size_t>(bmp.Height()));
        const Tq::Common::RowBands bands = Tq::Common::SplitRows(bmp.Height(), lock.Stride());
        // One slot per band keeps the bands from sharing a minimum and maximum. The start values
        // 255 and 0 are neutral, so a slot that sees no pixel does not alter the merged result.
        std::vector<std::pair<uint8_t, uint8_t>> found(static_cast<std::size_t>(bands.count),
                                                       {uint8_t{255}, uint8_t{0}});
        Tq::Common::RunBands(bands, [&](int32_t k, int32_t y0, int32_t y1) {
            auto& [low, high] = found[static_cast<std::size_t>(k)];
            for (int32_t y = y0; y < y1; ++y) {
                const uint16_t* p = Row(lock.Scan0(), lock.Stride(), y);
                uint8_t* out = intensity.data() + static_cast<std::size_t>(y) * w;
                for (std::size_t x = 0; x < w; ++x, p += channels) {
                    const uint8_t v = Tq::Raster::EightBitsOf(Brightest(p, channels));
                    out[x] = v;
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
        });
        for (const auto& [low, high] : found) {
            lowest = std::min(lowest, low);
            highest = std::max(highest, high);
        }
    });
    if (error) {
        throw Tq::Common::TqException(
            Tq::Common::Failure(Tq::Common::Reason::loadImageFile).Wrapping(*error));
    }
    intensityRange = Range(lowest, highest);
    // The range is that of the 8-bit levels, so samples that differ only within one 8-bit level
    // still count as constant.
    if (intensityRange.Difference() <= 0) {
        throw Tq::Common::TqException(
            Tq::Common::Failure(Tq::Common::Reason::makeIntensityImage)
                .Wrapping(Tq::Common::Failure(Tq::Common::Reason::constantBrightness)));
    }
    return intensity;
}

// Level v of 8 bits sits at sample v * 257, as 255 * 257 = 65535, and samples between two levels
// are interpolated. For i = 300, below is 1 and t is 43 / 257, so an identity curve gives 300
// back. At i = 65535 both neighbours are entry 255, which keeps the read inside the curve.
double CurveAt16(std::span<const double> curve, uint32_t i) {
    const uint32_t below = std::min<uint32_t>(i / 257u, 255u);
    const uint32_t above = std::min<uint32_t>(below + 1, 255u);
    const double t = static_cast<double>(i - below * 257u) / 257.0;
    const double a = curve[below];
    const double b = curve[above];
    return (a + t * (b - a)) * 257.0;
}

// A short curve is refused before the bitmap is locked. `commonBlack` has no effect on a grey
// picture, which has no colour differences to restore.
void ApplyCurveHighDepth(Bitmap& bmp, std::span<const double> curve, double commonBlack) {
    if (bmp.IsNull()) {
        return;
    }
    if (curve.size() < kLevels) {
        ThrowApplyError(Tq::Common::Failure::Text("The enhance curve has fewer than 256 entries."));
    }
    const std::unique_ptr<BitmapLock> lock = LockForApply(bmp);
    const std::size_t channels = ChannelsOf(bmp.Format());
    const auto w = static_cast<std::size_t>(bmp.Width());
    uint8_t* scan0 = lock->Scan0();
    const std::ptrdiff_t stride = lock->Stride();
    if (channels == 1) {
        // A grey sample is its own intensity: one table of the results.
        std::vector<uint16_t> table(65536);
        for (uint32_t i = 0; i < table.size(); ++i) {
            table[i] = Sample16(CurveAt16(curve, i));
        }
        RunRows(bmp.Height(), stride, [&](int32_t y) {
            uint16_t* p = Row(scan0, stride, y);
            for (std::size_t x = 0; x < w; ++x) {
                p[x] = table[p[x]];
            }
        });
        return;
    }
    // The factor of every intensity, made once: a division per pixel otherwise.
    std::vector<double> factor(65536, 0.0);
    // The common black in 16-bit samples; the formula is the 8-bit one's (ApplyCurve.h).
    const double black = commonBlack * 257.0;
    // Starts at 1 to avoid dividing by zero; entry 0 is used only by pixels whose colour samples
    // are all 0 already.
    for (uint32_t i = 1; i < factor.size(); ++i) {
        const auto level = static_cast<double>(i);
        // With a common black of 10 (2570 in samples), m = 25700 and curve[100] = 120, the factor
        // is 30840 / 23130 = 1.333. The brightest sample becomes 23130 * 1.333 = 30840, just what
        // the curve asks for; one of 12850 becomes 13707, and one of 2000 becomes 0.
        factor[i] = CurveAt16(curve, i) / (black > 0.0 && level > black ? level - black : level);
    }
    if (black > 0.0) {
        RunRows(bmp.Height(), stride, [&](int32_t y) {
            uint16_t* p = Row(scan0, stride, y);
            for (std::size_t x = 0; x < w; ++x, p += channels) {
                const uint16_t m = Brightest(p, channels);
                const double f = factor[m];
                // This must be the same test as the one that built the factor table. A pixel at or
                // below the black has a factor without the subtraction, so nothing may be taken
                // off it here.
                const double b = static_cast<double>(m) > black ? black : 0.0;
                p[0] = Sample16(std::max(0.0, static_cast<double>(p[0]) - b) * f);
                p[1] = Sample16(std::max(0.0, static_cast<double>(p[1]) - b) * f);
                p[2] = Sample16(std::max(0.0, static_cast<double>(p[2]) - b) * f);
            }
        });
        return;
    }
    RunRows(bmp.Height(), stride, [&](int32_t y) {
        uint16_t* p = Row(scan0, stride, y);
        for (std::size_t x = 0; x < w; ++x, p += channels) {
            const double f = factor[Brightest(p, channels)];
            p[0] = Sample16(static_cast<double>(p[0]) * f);
            p[1] = Sample16(static_cast<double>(p[1]) * f);
            p[2] = Sample16(static_cast<double>(p[2]) * f);
        }
    });
}

// `intensity` must be packed, one byte per pixel with no padding, and it alone decides the tile
// curves; the 16-bit samples are only mapped through them.
void ApplyLocalHighDepth(Bitmap& bmp, std::span<const uint8_t> intensity, Range limits,
                         TileGrid tiles, CurveShape shape) {
    if (bmp.IsNull()) {
        return;
    }
    const std::unique_ptr<BitmapLock> lock = LockForApply(bmp);
    const auto w = static_cast<std::size_t>(bmp.Width());
    if (intensity.size() != w * static_cast<std::size_t>(bmp.Height())) {
        ThrowApplyError(Tq::Common::Failure::Text("The intensity image does not fit the image."));
    }
    // The tile curves of the 8-bit intensities, as the 8-bit local method makes them.
    std::unique_ptr<TileCurves> curves;
    const auto error = Detail::RecordErrors([&] {
        curves = std::make_unique<TileCurves>(Detail::Layout::index8, intensity.data(),
                                              static_cast<std::ptrdiff_t>(w), bmp.Width(),
                                              bmp.Height(), limits, tiles, shape);
    });
    if (error) {
        ThrowApplyError(*error);
    }
    // A reference into `curves`, which therefore has to outlive the loops below.
    const TileLayout& layout = curves->Tiles();
    const BlendAxis across = MakeBlendAxis(layout.xBegin);
    const BlendAxis down = MakeBlendAxis(layout.yBegin);
    const std::size_t channels = ChannelsOf(bmp.Format());
    uint8_t* scan0 = lock->Scan0();
    const std::ptrdiff_t stride = lock->Stride();
    RunRows(bmp.Height(), stride, [&](int32_t y) {
        const auto yi = static_cast<std::size_t>(y);
        const double wy = down.weight[yi];
        uint16_t* p = Row(scan0, stride, y);
        for (std::size_t x = 0; x < w; ++x, p += channels) {
            // Read before any sample of the pixel is overwritten, since all three are scaled by
            // the same factor.
            const uint16_t m = Brightest(p, channels);
            // Avoids dividing by m = 0 further down. Grey samples are not divided, so a grey 0
            // still goes through the curves and may be lifted.
            if (m == 0 && channels > 1) {
                continue;  // black stays black
            }
            const std::span<const double> tl(curves->Curve(across.first[x], down.first[yi]),
                                             kLevels);
            const std::span<const double> tr(curves->Curve(across.second[x], down.first[yi]),
                                             kLevels);
            const std::span<const double> bl(curves->Curve(across.first[x], down.second[yi]),
                                             kLevels);
            const std::span<const double> br(curves->Curve(across.second[x], down.second[yi]),
                                             kLevels);
            const double wx = across.weight[x];
            const double a = CurveAt16(tl, m);
            const double b = CurveAt16(tr, m);
            const double c = CurveAt16(bl, m);
            const double d = CurveAt16(br, m);
            // Blends across first, then down. Corner values 1000, 2000, 3000 and 4000 with wx =
            // 0.25 and wy = 0.5 give 1250 above, 3250 below and 2250 for the pixel.
            const double upper = a + wx * (b - a);
            const double lower = c + wx * (d - c);
            const double v = upper + wy * (lower - upper);
            if (channels == 1) {
                p[0] = Sample16(v);
                continue;
            }
            // Scaling all three samples by one factor brings the brightest to v and keeps the
            // ratios between them, apart from rounding and clamping.
            const double f = v / static_cast<double>(m);
            p[0] = Sample16(static_cast<double>(p[0]) * f);
            p[1] = Sample16(static_cast<double>(p[1]) * f);
            p[2] = Sample16(static_cast<double>(p[2]) * f);
        }
    });
}

}  // namespace Tq::Application::Engine
