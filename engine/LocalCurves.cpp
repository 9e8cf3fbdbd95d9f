/*
 * Counts a 256-level histogram for each tile of a grid, turns each histogram into a curve, and
 * maps pixels through a blend of the curves of up to four neighbouring tiles. Counts and curves
 * share one arrangement, tile after tile along a row of tiles and 256 entries a tile, so the same
 * offset arithmetic finds a slot in either. Counting and curve making happen in the constructors,
 * and ApplyRows then rewrites the pixels in place. The curves therefore have to be complete before
 * the first row is rewritten, as counting reads those same bytes.
 */
#include "engine/LocalCurves.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/Curves.h"
#include "libs/common/Parallelism.h"

namespace Tq::Application::Engine {

namespace {

using Detail::Layout;

// One entry for each value of a byte, so an intensity can index a tile's slot without a range
// check.
constexpr std::size_t kLevels = 256;

// Splits `size` positions into `count` spans whose lengths differ by at most one, by rounding size
// * j / count down. Size 10 in 3 tiles gives 0, 3, 6, 10. The product is taken in 64 bits because
// size * j can exceed int32. With count no larger than size no span is empty; the TileLayout
// constructor sees to that for any size above 0.
std::vector<int32_t> Begins(int32_t size, int32_t count) {
    std::vector<int32_t> begins(static_cast<std::size_t>(count) + 1);
    for (int32_t j = 0; j <= count; ++j) {
        begins[static_cast<std::size_t>(j)] =
            static_cast<int32_t>(int64_t{size} * j / int64_t{count});
    }
    return begins;
}

// For each position the tile it lies in, times the levels of a curve.
std::vector<std::size_t> TileOffsets(const std::vector<int32_t>& begins) {
    // The last begin is the full width, so there is one entry per column. Begins 0, 3, 6, 10 give
    // 0 for columns 0 to 2, 256 for 3 to 5 and 512 for 6 to 9, which spares the counting loop a
    // search or a division per pixel.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(begins.back()));
    for (std::size_t j = 0; j + 1 < begins.size(); ++j) {
        std::fill(offsets.begin() + begins[j], offsets.begin() + begins[j + 1], j * kLevels);
    }
    return offsets;
}

// Counts rows [y0, y1) into one histogram per tile.
template <Layout L>
void CountRows(const uint8_t* scan0, std::ptrdiff_t stride, int32_t width, int32_t y0, int32_t y1,
               const TileLayout& tiles, const std::vector<std::size_t>& columnOffsets,
               std::vector<int32_t>& counts) {
    const auto w = static_cast<std::size_t>(width);
    std::vector<uint8_t> intensity(w);
    int32_t tileRow = 0;
    // A band may start in the middle of the image, so first find the tile row holding y0. The walk
    // ends because the last begin is the image height, which requires y0 to lie below it.
    while (tiles.yBegin[static_cast<std::size_t>(tileRow) + 1] <= y0) {
        ++tileRow;
    }
    for (int32_t y = y0; y < y1; ++y) {
        while (tiles.yBegin[static_cast<std::size_t>(tileRow) + 1] <= y) {
            ++tileRow;
        }
        Detail::BrightestBytes<L>(scan0 + y * stride, w, intensity.data());
        // Start of this tile row's histograms; the column offset and the intensity added below
        // pick the tile and its level.
        int32_t* rowCounts = counts.data() + static_cast<std::size_t>(tileRow) *
                                                 static_cast<std::size_t>(tiles.columns) * kLevels;
        for (std::size_t x = 0; x < w; ++x) {
            ++rowCounts[columnOffsets[x] + intensity[x]];
        }
    }
}

// Rows [y0, y1), a stretch of pixels at a time: the brightest bytes of the stretch first (a
// loop the compiler vectorises), then the blend and the scaling without a branch per pixel.
template <Layout L>
void ApplyLocalRows(uint8_t* scan0, std::ptrdiff_t stride, int32_t width, int32_t y0, int32_t y1,
                    const double* curves, std::size_t tileRowSize, const BlendAxis& across,
                    const std::vector<uint32_t>& firstOffsets,
                    const std::vector<uint32_t>& secondOffsets, const BlendAxis& down) {
    constexpr auto pixelSize = static_cast<std::size_t>(Detail::PixelSize(L));
    const auto w = static_cast<std::size_t>(width);
    constexpr std::size_t stretch = Detail::kBlendStretch;
    uint8_t brightest[stretch];
    for (int32_t y = y0; y < y1; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        // With 3 columns a row of tiles takes 768 entries. If `first` is 1 here, `top` starts at
        // entry 768; a pixel with column offset 256 and brightest byte 10 then reads entry 1034,
        // which is level 10 of tile (1, 1).
        const Detail::BlendRow blend{
            curves + static_cast<std::size_t>(down.first[yi]) * tileRowSize,
            curves + static_cast<std::size_t>(down.second[yi]) * tileRowSize, down.weight[yi]};
        uint8_t* row = scan0 + y * stride;
        for (std::size_t x0 = 0; x0 < w; x0 += stretch) {
            const std::size_t n = std::min(stretch, w - x0);
            uint8_t* d = row + x0 * pixelSize;
            // Has to come before the blend, which overwrites the bytes at d. The buffer holds one
            // stretch, the most a blend call accepts.
            Detail::BrightestBytes<L>(d, n, brightest);
            // Offsets and weights hold one entry per pixel, so they advance by x0, while d
            // advances by x0 times the pixel size.
            const uint32_t* first = firstOffsets.data() + x0;
            const uint32_t* second = secondOffsets.data() + x0;
            const double* wx = across.weight.data() + x0;
            if constexpr (L == Layout::bgr24) {
                Detail::BlendBgr24(d, brightest, n, first, second, wx, blend);
            } else if constexpr (L == Layout::bgrx32) {
                Detail::BlendBgrx32(d, brightest, n, first, second, wx, blend);
            } else {
                Detail::BlendIndex8(d, n, first, second, wx, blend);
            }
        }
    }
}

// For each position the first or second tile of its blend, times the levels of a curve.
std::vector<uint32_t> LevelOffsets(const std::vector<int32_t>& tiles) {
    std::vector<uint32_t> offsets(tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        offsets[i] = static_cast<uint32_t>(tiles[i]) * static_cast<uint32_t>(kLevels);
    }
    return offsets;
}

}  // namespace

// The counts are initialised before the begins, which are computed from them, so the members must
// stay declared in that order. A request for 8 columns on an image 5 pixels wide becomes 5; a
// width of 0 still gives one tile, an empty one.
TileLayout::TileLayout(int32_t width, int32_t height, TileGrid grid)
    : columns(std::clamp(grid.columns, 1, std::max(width, 1))),
      rows(std::clamp(grid.rows, 1, std::max(height, 1))),
      xBegin(Begins(width, columns)),
      yBegin(Begins(height, rows)) {}

// Begins 0, 3, 6, 10 have centres 1.5, 4.5 and 8. Pixel 2 has its middle at 2.5, so it pairs tiles
// 0 and 1 with weight (2.5 - 1.5) / 3, one third. Pixel 0 lies before the first centre and keeps
// weight 0, so tile 0 alone counts; pixel 9 lies past the last and gets tile 2 twice.
BlendAxis MakeBlendAxis(const std::vector<int32_t>& begins) {
    const std::size_t tiles = begins.size() - 1;
    std::vector<double> centres(tiles);
    for (std::size_t j = 0; j < tiles; ++j) {
        centres[j] = (static_cast<double>(begins[j]) + static_cast<double>(begins[j + 1])) * 0.5;
    }
    const auto size = static_cast<std::size_t>(begins.back());
    BlendAxis axis{std::vector<int32_t>(size), std::vector<int32_t>(size),
                   std::vector<double>(size, 0.0)};
    std::size_t j = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const double at = static_cast<double>(i) + 0.5;  // the pixel's centre
        // Positions only increase, so j never has to go back. Stopping while the next centre is
        // still ahead keeps the weight below 1.
        while (j + 1 < tiles && centres[j + 1] <= at) {
            ++j;
        }
        axis.first[i] = static_cast<int32_t>(j);
        axis.second[i] = static_cast<int32_t>(std::min(j + 1, tiles - 1));
        // Both conditions guard the formula: there must be a next centre to divide by, and a pixel
        // before the first centre would otherwise get a negative weight.
        if (j + 1 < tiles && at > centres[j]) {
            axis.weight[i] = (at - centres[j]) / (centres[j + 1] - centres[j]);
        }
    }
    return axis;
}

TileHistograms::TileHistograms(Detail::Layout layout, const uint8_t* scan0, std::ptrdiff_t stride,
                               int32_t width, int32_t height, TileGrid grid)
    : layout_(layout), width_(width), height_(height), tiles_(width, height, grid) {
    const auto tileCount =
        static_cast<std::size_t>(tiles_.columns) * static_cast<std::size_t>(tiles_.rows);
    const std::vector<std::size_t> columnOffsets = TileOffsets(tiles_.xBegin);
    // A histogram set per band, added up once: integer sums, so any split gives the same counts.
    const Tq::Common::RowBands bands = Tq::Common::SplitRows(height, stride);
    std::vector<std::vector<int32_t>> bandCounts(static_cast<std::size_t>(bands.count));
    Tq::Common::RunBands(bands, [&](int32_t band, int32_t y0, int32_t y1) {
        std::vector<int32_t>& counts = bandCounts[static_cast<std::size_t>(band)];
        // Each band fills its own vector, so threads never increment the same counter. The zeros
        // also give every band the same size, which the summing below relies on.
        counts.assign(tileCount * kLevels, 0);
        switch (layout) {
            case Layout::bgr24:
                CountRows<Layout::bgr24>(scan0, stride, width, y0, y1, tiles_, columnOffsets,
                                         counts);
                break;
            case Layout::bgrx32:
                CountRows<Layout::bgrx32>(scan0, stride, width, y0, y1, tiles_, columnOffsets,
                                          counts);
                break;
            case Layout::index8:
                CountRows<Layout::index8>(scan0, stride, width, y0, y1, tiles_, columnOffsets,
                                          counts);
                break;
            case Layout::rejected:
                break;
        }
    });
    // The first band's vector becomes the total, and the others are added to it.
    counts_ = std::move(bandCounts.front());
    for (std::size_t band = 1; band < bandCounts.size(); ++band) {
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            counts_[i] += bandCounts[band][i];
        }
    }
}

// A view into this object's counts, valid only while the object lives. Column and row are not
// checked against the grid.
std::span<const int32_t> TileHistograms::Counts(int32_t column, int32_t row) const {
    const std::size_t tile =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(tiles_.columns) +
        static_cast<std::size_t>(column);
    return {counts_.data() + tile * kLevels, kLevels};
}

// The temporary histograms last until the delegated constructor has finished, and are then
// dropped; the curves keep a copy of the tile layout but no counts.
TileCurves::TileCurves(Detail::Layout layout, const uint8_t* scan0, std::ptrdiff_t stride,
                       int32_t width, int32_t height, Range limits, TileGrid grid, CurveShape shape)
    : TileCurves(TileHistograms(layout, scan0, stride, width, height, grid), limits, shape) {}

// The initialisers build on one another: the axes read tiles_ and the offsets read across_, so the
// declaration order in the class matters.
TileCurves::TileCurves(const TileHistograms& counted, Range limits, CurveShape shape)
    : layout_(counted.PixelLayout()),
      width_(counted.Width()),
      tiles_(counted.Tiles()),
      across_(MakeBlendAxis(tiles_.xBegin)),
      firstOffsets_(LevelOffsets(across_.first)),
      secondOffsets_(LevelOffsets(across_.second)),
      down_(MakeBlendAxis(tiles_.yBegin)) {
    const auto tileCount =
        static_cast<std::size_t>(tiles_.columns) * static_cast<std::size_t>(tiles_.rows);
    curves_.resize(tileCount * kLevels);
    for (int32_t row = 0; row < tiles_.rows; ++row) {
        for (int32_t column = 0; column < tiles_.columns; ++column) {
            const std::size_t tile =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(tiles_.columns) +
                static_cast<std::size_t>(column);
            const auto r = static_cast<std::size_t>(row);
            const auto c = static_cast<std::size_t>(column);
            // The tile's own area rather than the image's, to match the histogram passed with it.
            const int64_t pixels = int64_t{tiles_.xBegin[c + 1] - tiles_.xBegin[c]} *
                                   int64_t{tiles_.yBegin[r + 1] - tiles_.yBegin[r]};
            const EnhanceCurve curve = MakeLumoraCurve(static_cast<int32_t>(pixels),
                                                       counted.Counts(column, row), limits, shape);
            // The slot has room for exactly 256 entries; a longer curve would run into the next
            // tile's.
            std::copy(curve.begin(), curve.end(),
                      curves_.begin() + static_cast<std::ptrdiff_t>(tile * kLevels));
        }
    }
}

const double* TileCurves::Curve(int32_t column, int32_t row) const {
    return curves_.data() +
           (static_cast<std::size_t>(row) * static_cast<std::size_t>(tiles_.columns) +
            static_cast<std::size_t>(column)) *
               kLevels;
}

// Width and layout come from construction, so scan0 must point to an image with the same ones, and
// y1 may not exceed the height counted then, as down_ has one entry per row. Members are only read
// here.
void TileCurves::ApplyRows(uint8_t* scan0, std::ptrdiff_t stride, int32_t y0, int32_t y1) const {
    const std::size_t tileRowSize = static_cast<std::size_t>(tiles_.columns) * kLevels;
    switch (layout_) {
        case Layout::bgr24:
            ApplyLocalRows<Layout::bgr24>(scan0, stride, width_, y0, y1, curves_.data(),
                                          tileRowSize, across_, firstOffsets_, secondOffsets_,
                                          down_);
            break;
        case Layout::bgrx32:
            ApplyLocalRows<Layout::bgrx32>(scan0, stride, width_, y0, y1, curves_.data(),
                                           tileRowSize, across_, firstOffsets_, secondOffsets_,
                                           down_);
            break;
        case Layout::index8:
            ApplyLocalRows<Layout::index8>(scan0, stride, width_, y0, y1, curves_.data(),
                                           tileRowSize, across_, firstOffsets_, secondOffsets_,
                                           down_);
            break;
        case Layout::rejected:
            break;
    }
}

}  // namespace Tq::Application::Engine
