/*
 * Finds the range and the histogram of a bitmap's intensities, either by way of a full intensity
 * image or straight from the pixels. The functions that report a range all go through ScanImage,
 * which checks the format, takes the lock, writes the range and throws the errors. Scans are cut
 * into bands that each write their own results, merged after RunBands returns. BandAnalysis
 * collects the same counts through AddRows ahead of time, and its Result scans again when they do
 * not cover the picture.
 */
#include "engine/Analysis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/EnhanceConfig.h"
#include "engine/IntensityScan.h"
#include "engine/PixelLayout.h"
#include "engine/RecordErrors.h"
#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"

namespace Tq::Application {

namespace {

using Engine::Detail::Layout;
using Tq::Raster::BitmapLock;

// The lowest and highest intensity seen; empty while lowest > highest.
struct Extremes {
    // Starting at the far ends makes an empty value neutral when merged: min(255, x) and max(0, x)
    // both give x, so a band without pixels changes nothing.
    uint8_t lowest = 255;
    uint8_t highest = 0;

    void Take(const uint8_t* bytes, std::size_t n) {
        Engine::Detail::TakeExtremes(bytes, n, lowest, highest);
    }
    void Take(const Extremes& other) {
        lowest = std::min(lowest, other.lowest);
        highest = std::max(highest, other.highest);
    }
};

// The gates of every analysis, in this order: `prepare` (allocations), the pixel format, the
// read lock. Then `scan(lock, layout)` returns the extremes of the intensities. Failures become
// "2:Failed to load the image file:" + cause; a single intensity writes the range and is refused
// as constant brightness.
template <class Prepare, class Scan>
void ScanImage(const Bitmap& bmp, Range& intensityRange, Prepare&& prepare, Scan&& scan) {
    Extremes extremes;
    const auto error = Engine::Detail::RecordErrors([&] {
        prepare();
        const Layout layout = Engine::Detail::LayoutOf(bmp.Format());
        if (layout == Layout::rejected) {
            throw Tq::Common::TqException(
                Tq::Common::Failure(Tq::Common::Reason::unsupportedPixelFormat));
        }
        // The lock ends with this lambda, so it is already released when the errors below are
        // thrown.
        const BitmapLock lock(bmp, Tq::Raster::ImageLockMode::ReadOnly);
        extremes = scan(lock, layout);
    });
    // Thrown before the range is assigned: after a failed scan the caller's intensityRange keeps
    // its old value.
    if (error) {
        throw Tq::Common::TqException(
            Tq::Common::Failure(Tq::Common::Reason::loadImageFile).Wrapping(*error));
    }

    // Written ahead of the check, so the caller still gets the range of a constant image: if every
    // intensity is 90, it holds 90 to 90, the difference is 0 and the exception follows.
    intensityRange = Range(extremes.lowest, extremes.highest);
    if (intensityRange.Difference() <= 0) {
        throw Tq::Common::TqException(
            Tq::Common::Failure(Tq::Common::Reason::makeIntensityImage)
                .Wrapping(Tq::Common::Failure(Tq::Common::Reason::constantBrightness)));
    }
}

// Runs band(k, y0, y1, extremes) over `bands`, one thread each, and returns the extremes that
// the bands found.
template <class Band>
Extremes ScanInBands(const Tq::Common::RowBands& bands, Band&& band) {
    // One slot per band, indexed by k, lets the threads store their extremes without a lock.
    std::vector<Extremes> found(static_cast<std::size_t>(bands.count));
    Tq::Common::RunBands(bands, [&](int32_t k, int32_t y0, int32_t y1) {
        band(k, y0, y1, found[static_cast<std::size_t>(k)]);
    });
    Extremes all;
    for (const Extremes& e : found) {
        all.Take(e);
    }
    return all;
}

// Intensities of rows [y0, y1) in stretches small enough to stay in the first-level cache
// between being written and being counted.
void CountRows(Layout layout, const uint8_t* scan0, std::ptrdiff_t stride, int32_t width,
               int32_t y0, int32_t y1, Engine::Detail::HistogramCounter& counter,
               Extremes& extremes) {
    // The buffer is local to the call, so each band has its own. The first callback hands out the
    // same bytes for every stretch, which is why the second must use them up before the next
    // stretch overwrites them.
    alignas(64) uint8_t stretch[4096];
    Engine::Detail::WithLayout(layout, [&]<Layout L>() {
        Engine::Detail::ScanIntensities<L>(
            scan0, stride, width, y0, y1, sizeof(stretch),
            [&](int32_t, std::size_t) { return stretch; },
            [&](const uint8_t* bytes, std::size_t n) {
                extremes.Take(bytes, n);
                counter.Add(bytes, n);
            });
    });
}

}  // namespace

IntensityImage ToneEngine::MakeIntensityImage(const Bitmap& bmp, Range& intensityRange) {
    // A negative side counts as 0; converted directly to size_t it would become a huge allocation.
    const auto w = static_cast<std::size_t>(std::max(bmp.Width(), 0));
    const auto h = static_cast<std::size_t>(std::max(bmp.Height(), 0));
    IntensityImage intensity;
    // The allocation runs as the prepare step, so its failure is reported as a load failure like
    // the others.
    ScanImage(
        bmp, intensityRange, [&] { intensity = IntensityImage(w * h); },
        [&](const BitmapLock& lock, Layout layout) {
            // Whole rows, written where they belong in the intensity image.
            const auto bands = Tq::Common::SplitRows(bmp.Height(), lock.Stride());
            return ScanInBands(bands, [&](int32_t, int32_t y0, int32_t y1, Extremes& found) {
                Engine::Detail::WithLayout(layout, [&]<Layout L>() {
                    // A stretch may be a full row, and at least 1 even when the width is 0. Row y
                    // starts at y * w, so with w = 100 row 3 goes to offset 300 and bands never
                    // write the same bytes.
                    Engine::Detail::ScanIntensities<L>(
                        lock.Scan0(), lock.Stride(), bmp.Width(), y0, y1,
                        std::max<std::size_t>(w, 1),
                        [&](int32_t y, std::size_t x0) {
                            return intensity.data() + static_cast<std::size_t>(y) * w + x0;
                        },
                        [&](const uint8_t* bytes, std::size_t n) { found.Take(bytes, n); });
                });
            });
        });
    return intensity;
}

Histogram ToneEngine::MakeHistogram(std::span<const uint8_t> intensityImage) {
    // Counted in pieces of 64 KiB cut into one band per thread.
    constexpr std::size_t piece = std::size_t{1} << 16;
    const std::size_t size = intensityImage.size();
    // Rounded up, so a partial piece counts: 100000 bytes give (100000 + 65535) / 65536 = 2
    // pieces. The cap keeps the count within int32.
    const auto pieces = static_cast<int32_t>(
        std::min<std::size_t>((size + piece - 1) / piece, std::numeric_limits<int32_t>::max()));
    const Tq::Common::RowBands bands = Tq::Common::SplitRows(pieces, piece);
    std::vector<Engine::Detail::HistogramCounter> counters(static_cast<std::size_t>(bands.count));
    Tq::Common::RunBands(bands, [&](int32_t k, int32_t first, int32_t last) {
        const std::size_t begin = static_cast<std::size_t>(first) * piece;
        // The last band runs to the true end, which covers a partial last piece and anything
        // beyond the capped piece count. For 100000 bytes it stops there, not at 131072.
        const std::size_t end =
            k + 1 == bands.count ? size : std::min(size, static_cast<std::size_t>(last) * piece);
        counters[static_cast<std::size_t>(k)].Add(intensityImage.data() + begin, end - begin);
    });
    // The first counter collects the others, so there must be at least one band.
    for (std::size_t k = 1; k < counters.size(); ++k) {
        counters[0].Absorb(counters[k]);
    }
    return counters[0].Result();
}

namespace Engine {

Histogram AnalyseIntensity(const Bitmap& bmp, Range& intensityRange) {
    Detail::HistogramCounter counter;
    ScanImage(
        bmp, intensityRange, [] {},
        [&](const BitmapLock& lock, Layout layout) {
            const Tq::Common::RowBands bands = Tq::Common::SplitRows(bmp.Height(), lock.Stride());
            // Band 0 counts into `counter` itself, so only the other bands need one here; band k
            // uses element k - 1.
            std::vector<Detail::HistogramCounter> counters(
                static_cast<std::size_t>(bands.count - 1));
            const Extremes found =
                ScanInBands(bands, [&](int32_t k, int32_t y0, int32_t y1, Extremes& e) {
                    CountRows(layout, lock.Scan0(), lock.Stride(), bmp.Width(), y0, y1,
                              k == 0 ? counter : counters[static_cast<std::size_t>(k - 1)], e);
                });
            for (auto& c : counters) {
                counter.Absorb(c);
            }
            return found;
        });
    return counter.Result();
}

struct BandAnalysis::Counted {
    const uint8_t* scan0 = nullptr;
    std::ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    Tq::Raster::PixelFormat format{};
    Layout layout = Layout::rejected;
    // A sum of band heights, not a record of which rows came. Result compares it with the height,
    // so a row added twice would stand in for one that never came.
    int64_t rowsAdded = 0;
    Detail::HistogramCounter counter;
    Extremes extremes;
};

BandAnalysis::BandAnalysis(const Bitmap& bmp) : counted_(std::make_unique<Counted>()) {
    Counted& c = *counted_;
    c.format = bmp.Format();
    c.layout = Detail::LayoutOf(bmp.Format());
    // For a null image scan0 stays null, which makes AddRows do nothing and Result fall back to a
    // scan that raises the usual errors.
    if (!bmp.IsNull()) {
        c.scan0 = bmp.Bits();
        c.stride = bmp.Stride();
        c.width = bmp.Width();
        c.height = bmp.Height();
    }
}

// Defined here because unique_ptr can delete Counted only where the type is complete.
BandAnalysis::~BandAnalysis() = default;

// Updates the counter, the extremes and the row count without a lock, so calls must not overlap
// each other or Result.
void BandAnalysis::AddRows(int32_t y0, int32_t y1) {
    Counted& c = *counted_;
    if (c.layout == Layout::rejected || c.scan0 == nullptr) {
        return;
    }
    // Rows outside the image are cut off and not counted: with height 100, rows 90 to 200 add 10.
    // An empty or reversed band is dropped, so it cannot lower the row count.
    y0 = std::max(y0, 0);
    y1 = std::min(y1, c.height);
    if (y0 >= y1) {
        return;
    }
    CountRows(c.layout, c.scan0, c.stride, c.width, y0, y1, c.counter, c.extremes);
    c.rowsAdded += y1 - y0;
}

Histogram BandAnalysis::Result(const Bitmap& bmp, Range& intensityRange) {
    Counted& c = *counted_;
    // Turning an image upright only moves its pixels, so the counts stay true of it.
    const bool sameSides = bmp.Width() == c.width && bmp.Height() == c.height;
    // A quarter turn swaps the sides, so a 640 x 480 image may come back as 480 x 640.
    const bool swappedSides = bmp.Width() == c.height && bmp.Height() == c.width;
    const bool whole = c.scan0 != nullptr && c.layout != Layout::rejected && !bmp.IsNull() &&
                       bmp.Format() == c.format && (sameSides || swappedSides) &&
                       c.rowsAdded == c.height;
    if (!whole) {
        return AnalyseIntensity(bmp, intensityRange);
    }
    // The same gates as a scan, so that the errors are the same; the counting is done.
    ScanImage(
        bmp, intensityRange, [] {}, [&](const BitmapLock&, Layout) { return c.extremes; });
    return c.counter.Result();
}

}  // namespace Engine

}  // namespace Tq::Application
