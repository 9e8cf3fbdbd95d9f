/*
 * Computes enhancements of one photo at two sizes and keeps what can be reused between calls.
 * SetPhoto must come first, as Full and Preview give a null bitmap without a photo. Preview caches
 * a reduced copy and its tile counts; a new copy drops the tile counts, and a new photo drops
 * both. FitWithin makes the copy by averaging blocks of pixels.
 */
#include "app/LiveAdjust.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ApplyCurve.h"
#include "engine/Curves.h"
#include "engine/LocalCurves.h"

namespace Tq::Application {

// Defined here because the header only declares TileHistograms, and destroying the unique_ptr
// needs the complete type.
LiveAdjust::LiveAdjust() = default;
LiveAdjust::~LiveAdjust() = default;

void LiveAdjust::SetPhoto(std::shared_ptr<const Bitmap> photo, Histogram histogram) {
    photo_ = std::move(photo);
    histogram_ = std::move(histogram);
    small_.reset();
    smallTiles_.reset();
}

Bitmap LiveAdjust::Full(const Enhancement& e) {
    ++fullRuns_;
    if (!photo_) {
        return {};
    }
    return Apply(*photo_, e, histogram_, Engine::PixelCount(*photo_));
}

Bitmap LiveAdjust::Preview(const Enhancement& e, int32_t width, int32_t height) {
    if (!photo_) {
        return {};
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Made anew only when the area has grown past it (a shrinking area still shows it well).
    if (!small_ || (small_->Width() < std::min(width, photo_->Width()) &&
                    small_->Height() < std::min(height, photo_->Height()))) {
        // Reached when the copy is short on both axes. For a 4000 x 3000 photo, an 800 x 600 copy
        // stays for an area of 1000 x 600, where the height still limits it, and is remade for
        // 1000 x 750.
        small_ = std::make_shared<const Bitmap>(FitWithin(*photo_, width, height));
        smallTiles_.reset();
    }
    if (!MethodOf(e.method).IsLocal()) {
        // The histogram is the whole photo's, so the pixel count passed with it must be too, not
        // the copy's.
        return Apply(*small_, e, histogram_, Engine::PixelCount(*photo_));
    }
    if (!smallTiles_ || smallGrid_.columns != e.tiles.columns || smallGrid_.rows != e.tiles.rows) {
        smallTiles_ = Engine::CountTiles(*small_, e.tiles);
        smallGrid_ = e.tiles;
    }
    if (!smallTiles_) {
        return Apply(*small_, e, histogram_, Engine::PixelCount(*photo_));
    }
    // The bytes of ToneEngine::Local on the copy, without counting its tiles again.
    Bitmap out(*small_);
    Engine::CurveApplication(out, *smallTiles_, e.target, e.shape).ApplyAll();
    return out;
}

Bitmap FitWithin(const Bitmap& bmp, int32_t width, int32_t height) {
    const int32_t w0 = bmp.Width();
    const int32_t h0 = bmp.Height();
    if (bmp.IsNull() || (w0 <= width && h0 <= height)) {
        return bmp;
    }
    const double scale =
        std::min(static_cast<double>(width) / w0, static_cast<double>(height) / h0);
    // 1000 x 500 within 300 x 300 has the scale 0.3 and gives 300 x 150. A very long, thin picture
    // still keeps one pixel.
    const int32_t w = std::max(1, static_cast<int32_t>(w0 * scale));
    const int32_t h = std::max(1, static_cast<int32_t>(h0 * scale));
    Bitmap out(w, h, bmp.Format());
    out.SetPalette(bmp.Palette());
    out.SetMetadata(bmp.Metadata());
    const int pixelSize = Tq::Raster::BitsPerPixel(bmp.Format()) / 8;
    const auto bytes = static_cast<std::size_t>(pixelSize);
    std::vector<uint32_t> sums(bytes);
    for (int32_t y = 0; y < h; ++y) {
        // Ten rows reduced to four are split at 0, 2, 5, 7 and 10, so the blocks meet without gap
        // or overlap. The product is taken in 64 bits.
        const int32_t sy0 = static_cast<int32_t>(int64_t{y} * h0 / h);
        const int32_t sy1 = std::max(sy0 + 1, static_cast<int32_t>(int64_t{y + 1} * h0 / h));
        uint8_t* d = out.Bits() + static_cast<std::ptrdiff_t>(y) * out.Stride();
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx0 = static_cast<int32_t>(int64_t{x} * w0 / w);
            const int32_t sx1 = std::max(sx0 + 1, static_cast<int32_t>(int64_t{x + 1} * w0 / w));
            std::fill(sums.begin(), sums.end(), 0u);
            for (int32_t sy = sy0; sy < sy1; ++sy) {
                const uint8_t* s = bmp.Bits() + static_cast<std::ptrdiff_t>(sy) * bmp.Stride() +
                                   static_cast<std::ptrdiff_t>(sx0) * pixelSize;
                for (int32_t sx = sx0; sx < sx1; ++sx, s += pixelSize) {
                    for (std::size_t k = 0; k < bytes; ++k) {
                        sums[k] += s[k];
                    }
                }
            }
            const auto count = static_cast<uint32_t>((sy1 - sy0) * (sx1 - sx0));
            // Half the count is added to round to nearest: a sum of 7 over 2 pixels gives 4.
            for (std::size_t k = 0; k < bytes; ++k) {
                d[static_cast<std::size_t>(x) * bytes + k] =
                    static_cast<uint8_t>((sums[k] + count / 2) / count);
            }
        }
    }
    return out;
}

}  // namespace Tq::Application
