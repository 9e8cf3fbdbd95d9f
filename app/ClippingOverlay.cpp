/*
 * Counts the pixels that have a colour channel at 0 or 255 and turns the counts into a translucent
 * overlay. RunReader counts within one stretch of a row and Reduce adds such stretches up into a
 * grid of cells. MakeClipMap keeps that grid per block for reuse; one ClipOverlay resamples such a
 * map, the other reduces the bitmap directly, and both finish in Coloured and Blend. Functions
 * that take a whole bitmap ask HasClipping before RunReader touches its bytes, because the reader
 * does not check the format itself.
 */
#include "app/ClippingOverlay.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tq::Application {

using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

namespace {

// The clipped pixels of a run of pixels.
struct RunCounts {
    uint32_t atZero = 0;
    uint32_t atFull = 0;
};

// Without branches: the loops run over every pixel of a photo.
inline void CountPixel(RunCounts& c, uint8_t b, uint8_t g, uint8_t r) {
    // The single | evaluates all three tests instead of jumping on the first hit. A pixel adds at
    // most one to each count: (0, 0, 0) adds one to atZero, and (0, 128, 255) adds one to both.
    c.atZero += static_cast<uint32_t>((b == 0) | (g == 0) | (r == 0));
    c.atFull += static_cast<uint32_t>((b == 255) | (g == 255) | (r == 255));
}

// The clipped pixels among pixels x0 .. x1 - 1 of one row, for each kind of pixel.
class RunReader {
  public:
    // For indexed images each possible byte value is judged once here, so Count needs only a table
    // lookup per pixel. The tables have 256 entries whatever the palette's length, so no index
    // byte can reach past them.
    explicit RunReader(const Bitmap& bmp) : bmp_(bmp) {
        if (bmp.Format() == PixelFormat::Format8bppIndexed) {
            const auto& palette = bmp.Palette();
            for (std::size_t i = 0; i < zeroOf_.size(); ++i) {
                // An index past the palette shows as black, as Qt draws it.
                const uint32_t c = i < palette.size() ? palette[i] : 0xFF000000u;
                RunCounts one;
                // A palette entry holds blue in its low byte, then green, then red; the top byte
                // is not read. 0xFF00FF80 gives blue 128, green 255 and red 0, so it is marked in
                // both tables.
                CountPixel(one, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c >> 16));
                zeroOf_[i] = static_cast<uint8_t>(one.atZero);
                fullOf_[i] = static_cast<uint8_t>(one.atFull);
            }
        }
    }
    const uint8_t* Row(int y) const {
        // The row number is widened before the multiplication, so that in a 64-bit build the byte
        // offset in a very large image does not overflow an int.
        return bmp_.Bits() + static_cast<std::ptrdiff_t>(y) * bmp_.Stride();
    }
    // The format is chosen once per run, outside the pixel loops. An empty run (x0 equal to x1)
    // counts nothing.
    RunCounts Count(const uint8_t* row, int x0, int x1) const {
        RunCounts c;
        switch (bmp_.Format()) {
            case PixelFormat::Format24bppRgb:
                for (const uint8_t* p = row + std::ptrdiff_t{x0} * 3;
                     p < row + std::ptrdiff_t{x1} * 3; p += 3) {
                    CountPixel(c, p[0], p[1], p[2]);
                }
                break;
            case PixelFormat::Format8bppIndexed:
                for (int x = x0; x < x1; ++x) {
                    c.atZero += zeroOf_[row[x]];
                    c.atFull += fullOf_[row[x]];
                }
                break;
            // Serves the 32-bit formats that HasClipping admits. A format of another pixel size
            // admitted there would need its own case here, or this loop would step wrongly through
            // the row.
            default:
                // The fourth byte is alpha or unused: never counted.
                for (const uint8_t* p = row + std::ptrdiff_t{x0} * 4;
                     p < row + std::ptrdiff_t{x1} * 4; p += 4) {
                    CountPixel(c, p[0], p[1], p[2]);
                }
                break;
        }
        return c;
    }

  private:
    // Held by reference: the bitmap must outlive the reader.
    const Bitmap& bmp_;
    std::array<uint8_t, 256> zeroOf_{};
    std::array<uint8_t, 256> fullOf_{};
};

// Cells of `width` x `height` from the pixels of `bmp`: column i covers the pixels
// columnEdges[i] .. columnEdges[i + 1] - 1 of the image, image row y goes to cell row rowOf(y)
// (rows first .. last - 1 are read).
struct Cells {
    // 32 bits, unlike the map's 16, because one cell may gather a large part of a photo when the
    // overlay is small.
    std::vector<uint32_t> atZero;
    std::vector<uint32_t> atFull;
};

// Rows are read from top to bottom and several may add to the same cell row. rowOf is asked once
// per image row and its answer is not checked, so it must lie in 0 .. height - 1; the column edges
// must not decrease.
template <class RowOf>
Cells Reduce(const Bitmap& bmp, const std::vector<int>& columnEdges, int height, int first,
             int last, RowOf rowOf) {
    const int width = static_cast<int>(columnEdges.size()) - 1;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Cells cells{std::vector<uint32_t>(n, 0), std::vector<uint32_t>(n, 0)};
    const RunReader reader(bmp);
    for (int y = first; y < last; ++y) {
        const uint8_t* row = reader.Row(y);
        const std::size_t at = static_cast<std::size_t>(rowOf(y)) * static_cast<std::size_t>(width);
        for (int i = 0; i < width; ++i) {
            const std::size_t column = static_cast<std::size_t>(i);
            const RunCounts c = reader.Count(row, columnEdges[column], columnEdges[column + 1]);
            cells.atZero[at + column] += c.atZero;
            cells.atFull[at + column] += c.atFull;
        }
    }
    return cells;
}

// Edges of `targetLength` even shares of `sourceLength` positions from `from`.
std::vector<int> Edges(int from, int sourceLength, int targetLength) {
    std::vector<int> edges(static_cast<std::size_t>(targetLength) + 1);
    for (int i = 0; i <= targetLength; ++i) {
        // Multiplying in 64 bits before dividing keeps precision and avoids overflow. 10 positions
        // in 3 shares give the edges 0, 3, 6, 10: the last edge is exact, so no position is lost
        // or counted twice.
        edges[static_cast<std::size_t>(i)] =
            from + static_cast<int>(int64_t{i} * sourceLength / targetLength);
    }
    return edges;
}

// One overlay pixel: the pixels at 255 in their colour over those at 0 in theirs.
QRgb Blend(int64_t atZero, int64_t atFull, int64_t pixels) {
    const int full = ClipOpacity(atFull, pixels);
    // The shadow colour gets only the opacity that the highlight leaves free, so the sum never
    // exceeds 255. With full at 100 and a shadow opacity of 200, zero becomes 200 * 155 / 255 =
    // 121 and the pixel's alpha 221.
    const int zero = ClipOpacity(atZero, pixels) * (255 - full) / 255;
    if (full == 0 && zero == 0) {
        return 0;
    }
    // Weighting by opacity gives the premultiplied values the image format expects, none above the
    // alpha. The example of 100 and 121 yields red 100, green 45, blue 121.
    const auto channel = [&](int high, int low) { return (high * full + low * zero) / 255; };
    return qRgba(channel(clipHighlightColour.red(), clipShadowColour.red()),
                 channel(clipHighlightColour.green(), clipShadowColour.green()),
                 channel(clipHighlightColour.blue(), clipShadowColour.blue()), full + zero);
}

// The overlay of `size` from per-pixel counts of clipped pixels and of all pixels.
template <class PixelsOf>
QImage Coloured(const Cells& cells, QSize size, PixelsOf pixelsOf) {
    // The image starts with undefined pixels; the loops below write every one, the transparent
    // ones too.
    QImage overlay(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(overlay.scanLine(y));
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width());
        for (int x = 0; x < size.width(); ++x) {
            const std::size_t i = at + static_cast<std::size_t>(x);
            out[x] = Blend(cells.atZero[i], cells.atFull[i], pixelsOf(x, y));
        }
    }
    return overlay;
}

}  // namespace

int ClipMap::Pixels(int x, int y) const {
    const int block = 1 << shift;
    // Blocks at the right and bottom edges are cut to the image. With a width of 10 and shift 2,
    // cell 2 starts at 8 and is 2 pixels wide, not 4. The cell must lie inside the map.
    return std::min(block, imageWidth - (x << shift)) * std::min(block, imageHeight - (y << shift));
}

uint8_t ClipOpacity(int64_t clipped, int64_t pixels) {
    // Also keeps a pixel count of zero away from the division below.
    if (clipped <= 0 || pixels <= 0) {
        return 0;
    }
    if (clipped >= pixels) {
        return 255;
    }
    // A floor that keeps one clipped pixel in thousands visible, then the square root of the
    // share, which tells sparse clipping from dense much better than the share itself.
    constexpr double floor = 48.0;
    // One clipped pixel in 10000 gives 48 + 206 * 0.01, so 50; one in four gives 151. The cap at
    // 254 reserves 255 for cells that are clipped throughout.
    const double opacity = floor + (254.0 - floor) * std::sqrt(double(clipped) / double(pixels));
    return static_cast<uint8_t>(std::min(254.0, opacity));
}

// The gate for RunReader: the formats listed here must be ones its Count can read.
bool HasClipping(const Bitmap& bmp) {
    if (bmp.IsNull()) {
        return false;
    }
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
        case PixelFormat::Format32bppRgb:
        case PixelFormat::Format32bppArgb:
        case PixelFormat::Format32bppPArgb:
        case PixelFormat::Format8bppIndexed:
            return true;
        default:
            return false;
    }
}

ClipCounts CountClipped(const Bitmap& bmp) {
    ClipCounts counts;
    if (!HasClipping(bmp)) {
        return counts;
    }
    // The total is formed in 64 bits, and the 32-bit counts of single rows are added up in 64 bits
    // too.
    counts.pixels = int64_t{bmp.Width()} * bmp.Height();
    const RunReader reader(bmp);
    for (int y = 0; y < bmp.Height(); ++y) {
        const RunCounts c = reader.Count(reader.Row(y), 0, bmp.Width());
        counts.atZero += c.atZero;
        counts.atFull += c.atFull;
    }
    return counts;
}

ClipMap MakeClipMap(const Bitmap& bmp, int shift) {
    ClipMap map;
    if (!HasClipping(bmp) || shift < 0 || shift > ClipMap::maxShift) {
        return map;
    }
    const int block = 1 << shift;
    map.shift = shift;
    map.imageWidth = bmp.Width();
    map.imageHeight = bmp.Height();
    // Rounded up so that a partial block gets its own cell: 10 pixels at shift 2 make 3 cells.
    map.width = (bmp.Width() + block - 1) >> shift;
    map.height = (bmp.Height() + block - 1) >> shift;
    std::vector<int> edges(static_cast<std::size_t>(map.width) + 1);
    for (int i = 0; i <= map.width; ++i) {
        // The last edge stops at the image's width (0, 4, 8, 10 in that example), so Reduce does
        // not read past the end of a row.
        edges[static_cast<std::size_t>(i)] = std::min(i << shift, bmp.Width());
    }
    const Cells cells =
        Reduce(bmp, edges, map.height, 0, bmp.Height(), [shift](int y) { return y >> shift; });
    // Narrowing to 16 bits loses nothing at shift 7, where a block has at most 128 * 128 = 16384
    // pixels. At shift 8 a fully clipped block would count 65536, one more than fits.
    map.atZero.assign(cells.atZero.begin(), cells.atZero.end());
    map.atFull.assign(cells.atFull.begin(), cells.atFull.end());
    return map;
}

QImage ClipOverlay(const ClipMap& map, QRect source, QSize target) {
    source &= QRect(0, 0, map.width, map.height);
    if (map.Empty() || source.isEmpty() || target.isEmpty()) {
        return {};
    }
    // The overlay is never larger than the source, so every target pixel covers at least one cell.
    // The result can therefore be smaller than the size asked for.
    target = target.boundedTo(source.size());
    const std::vector<int> xs = Edges(source.x(), source.width(), target.width());
    const std::vector<int> ys = Edges(source.y(), source.height(), target.height());
    const std::size_t n =
        static_cast<std::size_t>(target.width()) * static_cast<std::size_t>(target.height());
    Cells cells{std::vector<uint32_t>(n, 0), std::vector<uint32_t>(n, 0)};
    // Picture pixels are summed beside the clipped ones because edge cells hold fewer; the number
    // of cells alone would give a wrong share there.
    std::vector<uint32_t> pixels(n, 0);
    for (int ty = 0; ty < target.height(); ++ty) {
        const std::size_t at =
            static_cast<std::size_t>(ty) * static_cast<std::size_t>(target.width());
        for (int y = ys[static_cast<std::size_t>(ty)]; y < ys[static_cast<std::size_t>(ty) + 1];
             ++y) {
            for (int tx = 0; tx < target.width(); ++tx) {
                const std::size_t i = at + static_cast<std::size_t>(tx);
                for (int x = xs[static_cast<std::size_t>(tx)];
                     x < xs[static_cast<std::size_t>(tx) + 1]; ++x) {
                    cells.atZero[i] += map.atZero[map.Index(x, y)];
                    cells.atFull[i] += map.atFull[map.Index(x, y)];
                    pixels[i] += static_cast<uint32_t>(map.Pixels(x, y));
                }
            }
        }
    }
    return Coloured(cells, target, [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(target.width()) +
                      static_cast<std::size_t>(x)];
    });
}

QImage ClipOverlay(const Bitmap& bmp, QRect source, QSize target) {
    if (!HasClipping(bmp)) {
        return {};
    }
    source &= QRect(0, 0, bmp.Width(), bmp.Height());
    if (source.isEmpty() || target.isEmpty()) {
        return {};
    }
    target = target.boundedTo(source.size());
    const std::vector<int> xs = Edges(source.x(), source.width(), target.width());
    // These edges count from the source's top, whereas xs holds image columns that Reduce uses
    // directly. For a source at y = 100 of height 10 and 3 target rows they are 0, 3, 6, 10, so
    // image row 107 is looked up as rowOf[7] and lands in target row 2.
    const std::vector<int> ys = Edges(0, source.height(), target.height());
    // Image row y goes to the target row whose share holds it.
    std::vector<int> rowOf(static_cast<std::size_t>(source.height()));
    for (int ty = 0; ty < target.height(); ++ty) {
        for (int y = ys[static_cast<std::size_t>(ty)]; y < ys[static_cast<std::size_t>(ty) + 1];
             ++y) {
            rowOf[static_cast<std::size_t>(y)] = ty;
        }
    }
    const Cells cells = Reduce(
        bmp, xs, target.height(), source.y(), source.y() + source.height(),
        [&rowOf, &source](int y) { return rowOf[static_cast<std::size_t>(y - source.y())]; });
    return Coloured(cells, target, [&](int x, int y) {
        const std::size_t tx = static_cast<std::size_t>(x);
        const std::size_t ty = static_cast<std::size_t>(y);
        // The source lies inside the image, so a share's area is exactly the number of pixels
        // counted for it.
        return int64_t{xs[tx + 1] - xs[tx]} * (ys[ty + 1] - ys[ty]);
    });
}

}  // namespace Tq::Application
