#include "app/ClippingOverlay.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Tq::Application {

using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

namespace {

// Without branches: the loops run over every pixel of a photo.
inline uint8_t ClipOf(uint8_t b, uint8_t g, uint8_t r) {
    const int high = (b == 255) | (g == 255) | (r == 255);
    const int low = (b == 0) | (g == 0) | (r == 0);
    return static_cast<uint8_t>(std::max(2 * high, low));
}

// Non-zero exactly when one of the eight bytes of v is 0.
inline uint64_t HasZeroByte(uint64_t v) {
    return (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
}

// The strongest clip value of the n colour bytes at p, eight at a time: a byte at 255 is a
// zero byte of the inverted word, a byte at 0 a zero byte of the word itself. Bytes set in
// `ignore` (the fourth byte of 32-bit pixels) never count.
uint8_t StrongestOfBytes(const uint8_t* p, std::size_t n, uint64_t ignore) {
    uint64_t high = 0;
    uint64_t low = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, 8);
        high |= HasZeroByte(~w | ignore);
        low |= HasZeroByte(w | ignore);
    }
    if (i < n) {
        // The rest after a filler that is at neither end.
        uint64_t w = 0x8080808080808080u;
        std::memcpy(&w, p + i, n - i);
        high |= HasZeroByte(~w | ignore);
        low |= HasZeroByte(w | ignore);
    }
    return high != 0 ? ClipMap::highlight : low != 0 ? ClipMap::shadow : ClipMap::none;
}

// The strongest clip value of pixels x0 .. x1 - 1 of one row of each kind of pixel.
class BlockReader {
  public:
    explicit BlockReader(const Bitmap& bmp) : bmp_(bmp) {
        if (bmp.Format() == PixelFormat::Format8bppIndexed) {
            const auto& palette = bmp.Palette();
            for (std::size_t i = 0; i < ofIndex_.size(); ++i) {
                // An index past the palette shows as black, as Qt draws it.
                const uint32_t c = i < palette.size() ? palette[i] : 0xFF000000u;
                ofIndex_[i] = ClipOf(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c >> 16));
            }
        }
    }
    const uint8_t* Row(int y) const {
        return bmp_.Bits() + static_cast<std::ptrdiff_t>(y) * bmp_.Stride();
    }
    uint8_t Strongest(const uint8_t* row, int x0, int x1) const {
        switch (bmp_.Format()) {
            case PixelFormat::Format24bppRgb:
                return StrongestOfBytes(row + static_cast<std::ptrdiff_t>(x0) * 3,
                                        static_cast<std::size_t>(x1 - x0) * 3, 0);
            case PixelFormat::Format8bppIndexed: {
                uint8_t v = ClipMap::none;
                for (int x = x0; x < x1; ++x) {
                    v = std::max(v, ofIndex_[row[x]]);
                }
                return v;
            }
            default:
                return StrongestOfBytes(row + static_cast<std::ptrdiff_t>(x0) * 4,
                                        static_cast<std::size_t>(x1 - x0) * 4, fourthBytes_);
        }
    }

  private:
    const Bitmap& bmp_;
    std::array<uint8_t, 256> ofIndex_{};
    // The fourth byte of each pixel in an eight-byte word that starts at a pixel.
    uint64_t fourthBytes_ = [] {
        const uint8_t bytes[8] = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
        uint64_t w = 0;
        std::memcpy(&w, bytes, 8);
        return w;
    }();
};

// Target cells of `width` x `height` from the pixels of `bmp`: column i covers the pixels
// columnEdges[i] .. columnEdges[i + 1] - 1 of the image, image row y goes to cell row rowOf(y)
// (rows first .. last - 1 are read).
template <class RowOf>
std::vector<uint8_t> Reduce(const Bitmap& bmp, const std::vector<int>& columnEdges, int height,
                            int first, int last, RowOf rowOf) {
    const int width = static_cast<int>(columnEdges.size()) - 1;
    std::vector<uint8_t> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                               ClipMap::none);
    const BlockReader reader(bmp);
    for (int y = first; y < last; ++y) {
        const uint8_t* row = reader.Row(y);
        uint8_t* out = cells.data() + static_cast<std::ptrdiff_t>(rowOf(y)) * width;
        for (int i = 0; i < width; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            out[i] = std::max(out[i], reader.Strongest(row, columnEdges[at], columnEdges[at + 1]));
        }
    }
    return cells;
}

// Edges of `targetLength` even shares of `sourceLength` positions from `from`.
std::vector<int> Edges(int from, int sourceLength, int targetLength) {
    std::vector<int> edges(static_cast<std::size_t>(targetLength) + 1);
    for (int i = 0; i <= targetLength; ++i) {
        edges[static_cast<std::size_t>(i)] =
            from + static_cast<int>(int64_t{i} * sourceLength / targetLength);
    }
    return edges;
}

QImage Coloured(const std::vector<uint8_t>& cells, QSize size) {
    QImage overlay(size, QImage::Format_ARGB32_Premultiplied);
    const QRgb colours[] = {0, clipShadowColour.rgba(), clipHighlightColour.rgba()};
    for (int y = 0; y < size.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(overlay.scanLine(y));
        const uint8_t* in = cells.data() + static_cast<std::ptrdiff_t>(y) * size.width();
        for (int x = 0; x < size.width(); ++x) {
            out[x] = colours[in[x]];
        }
    }
    return overlay;
}

}  // namespace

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

ClipMap MakeClipMap(const Bitmap& bmp, int shift) {
    ClipMap map;
    if (!HasClipping(bmp) || shift < 0 || shift > 30) {
        return map;
    }
    const int block = 1 << shift;
    map.width = (bmp.Width() + block - 1) >> shift;
    map.height = (bmp.Height() + block - 1) >> shift;
    std::vector<int> edges(static_cast<std::size_t>(map.width) + 1);
    for (int i = 0; i <= map.width; ++i) {
        edges[static_cast<std::size_t>(i)] = std::min(i << shift, bmp.Width());
    }
    map.cells =
        Reduce(bmp, edges, map.height, 0, bmp.Height(), [shift](int y) { return y >> shift; });
    return map;
}

QImage ClipOverlay(const ClipMap& map, QRect source, QSize target) {
    source &= QRect(0, 0, map.width, map.height);
    if (source.isEmpty() || target.isEmpty()) {
        return {};
    }
    target = target.boundedTo(source.size());
    const std::vector<int> xs = Edges(source.x(), source.width(), target.width());
    const std::vector<int> ys = Edges(source.y(), source.height(), target.height());
    std::vector<uint8_t> cells(static_cast<std::size_t>(target.width()) *
                               static_cast<std::size_t>(target.height()));
    for (int ty = 0; ty < target.height(); ++ty) {
        uint8_t* out = cells.data() + static_cast<std::ptrdiff_t>(ty) * target.width();
        for (int y = ys[static_cast<std::size_t>(ty)]; y < ys[static_cast<std::size_t>(ty) + 1];
             ++y) {
            for (int tx = 0; tx < target.width(); ++tx) {
                for (int x = xs[static_cast<std::size_t>(tx)];
                     x < xs[static_cast<std::size_t>(tx) + 1]; ++x) {
                    out[tx] = std::max(out[tx], map.At(x, y));
                }
            }
        }
    }
    return Coloured(cells, target);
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
    const std::vector<int> ys = Edges(0, source.height(), target.height());
    // Image row y goes to the target row whose share holds it.
    std::vector<int> rowOf(static_cast<std::size_t>(source.height()));
    for (int ty = 0; ty < target.height(); ++ty) {
        for (int y = ys[static_cast<std::size_t>(ty)]; y < ys[static_cast<std::size_t>(ty) + 1];
             ++y) {
            rowOf[static_cast<std::size_t>(y)] = ty;
        }
    }
    const std::vector<uint8_t> cells = Reduce(
        bmp, Edges(source.x(), source.width(), target.width()), target.height(), source.y(),
        source.y() + source.height(),
        [&rowOf, &source](int y) { return rowOf[static_cast<std::size_t>(y - source.y())]; });
    return Coloured(cells, target);
}

}  // namespace Tq::Application
