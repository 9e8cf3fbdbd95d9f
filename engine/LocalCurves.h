#pragma once

// The local method's tile curves and their application. Engine-internal; the rest of the
// program goes through ToneEngine::Local, and the batch through InPlace.h.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/PixelLayout.h"
#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// Where the tiles lie and how each pixel blends them. Tile j spans columns [xBegin[j],
// xBegin[j + 1]); its centre is the middle of that span. A pixel between two centres takes
// the two tiles with weights in proportion to the distances; a pixel outside the outermost
// centres takes the outermost tile alone. The same holds down the rows.
struct TileLayout {
    int32_t columns = 1;
    int32_t rows = 1;
    std::vector<int32_t> xBegin;  // columns + 1 entries, the last the width
    std::vector<int32_t> yBegin;  // rows + 1 entries, the last the height

    // `grid` with each count cut to the pixels across or down (at least 1).
    TileLayout(int32_t width, int32_t height, TileGrid grid);
};

// One axis of the blend: for each pixel the two tiles of its pair (the same one twice outside
// the outermost centres) and the weight of the second.
struct BlendAxis {
    std::vector<int32_t> first;
    std::vector<int32_t> second;
    std::vector<double> weight;
};
BlendAxis MakeBlendAxis(const std::vector<int32_t>& begins);

namespace Detail {

// One row's two rows of tile curves and the weight of the lower one.
struct BlendRow {
    const double* top;
    const double* bottom;
    double weight;
};

// The most pixels one call of the blend below takes.
constexpr std::size_t kBlendStretch = 512;

// The blend of one stretch of `count` pixels of a row: pixel x's value v at its brightest byte m
// comes from the curves at offsets first[x] + m and second[x] + m of both rows, blended across
// by wx[x] and then down by the row's weight, and its colour bytes c become
// clamp(Round(c * v / m)) (a black pixel stays black, the fourth byte keeps its value); an indexed
// byte becomes clamp(Round(v)). The same float64 operations as the formula, in every copy (the
// build never fuses them), so the bytes do not depend on the processor. Out of line, one copy per
// instruction-set level.
void BlendBgr24(uint8_t* pixels, const uint8_t* brightest, std::size_t count, const uint32_t* first,
                const uint32_t* second, const double* wx, const BlendRow& row);
void BlendBgrx32(uint8_t* pixels, const uint8_t* brightest, std::size_t count,
                 const uint32_t* first, const uint32_t* second, const double* wx,
                 const BlendRow& row);
void BlendIndex8(uint8_t* pixels, std::size_t count, const uint32_t* first, const uint32_t* second,
                 const double* wx, const BlendRow& row);

}  // namespace Detail

// Each tile's histogram of an image's brightest-channel intensities, counted on the threads one
// image may use: the costly part of the local method, and independent of the target range,
// strength and limit, so that a caller may keep it while those change.
class TileHistograms {
  public:
    TileHistograms(Detail::Layout layout, const uint8_t* scan0, std::ptrdiff_t stride,
                   int32_t width, int32_t height, TileGrid grid);

    Detail::Layout PixelLayout() const { return layout_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const TileLayout& Tiles() const { return tiles_; }
    // The 256 counts of tile (column, row).
    std::span<const int32_t> Counts(int32_t column, int32_t row) const;

  private:
    Detail::Layout layout_;
    int32_t width_;
    int32_t height_;
    TileLayout tiles_;
    std::vector<int32_t> counts_;  // 256 a tile, row after row of tiles
};

// The curves of every tile (256 entries each, row after row of tiles) and the blend of each
// pixel. Built from an image's bytes; applied to those bytes band by band.
class TileCurves {
  public:
    // Counts the intensities of the pixels at scan0 tile by tile (on the threads one image may
    // use) and makes each tile's curve: MakeLumoraCurve(tile's pixel count, tile's histogram,
    // limits, shape) for its own pixels.
    TileCurves(Detail::Layout layout, const uint8_t* scan0, std::ptrdiff_t stride, int32_t width,
               int32_t height, Range limits, TileGrid grid, CurveShape shape);
    // The same from tiles counted before on the same image (or on one with the same bytes).
    TileCurves(const TileHistograms& counted, Range limits, CurveShape shape);

    // Rows [y0, y1) of the same image, in place: each pixel's brightest byte I goes through the
    // blended curve value v, and its colour bytes c become clamp(Round(c * v / I)) (an indexed
    // byte clamp(Round(v)); a black pixel stays black). The fourth byte keeps its value and the row
    // padding is never touched. Each row depends on nothing but its own bytes, so any split into
    // bands gives the same bytes.
    void ApplyRows(uint8_t* scan0, std::ptrdiff_t stride, int32_t y0, int32_t y1) const;

    const TileLayout& Tiles() const { return tiles_; }
    // The curve of tile (column, row), 256 entries.
    const double* Curve(int32_t column, int32_t row) const;

  private:
    Detail::Layout layout_;
    int32_t width_;
    TileLayout tiles_;
    std::vector<double> curves_;
    BlendAxis across_;
    std::vector<uint32_t> firstOffsets_;   // across_.first times the levels of a curve
    std::vector<uint32_t> secondOffsets_;  // across_.second likewise
    BlendAxis down_;
};

}  // namespace Tq::Application::Engine
