#include "app/ClippingOverlay.h"

#include <algorithm>
#include <array>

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

// The clip value of each pixel x0 .. x1 - 1 of row y into out[0 ..].
class RowReader {
  public:
    explicit RowReader(const Bitmap& bmp) : bmp_(bmp) {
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
    void Read(int y, int x0, int x1, uint8_t* out) const {
        const uint8_t* row = bmp_.Bits() + static_cast<std::ptrdiff_t>(y) * bmp_.Stride();
        switch (bmp_.Format()) {
            case PixelFormat::Format24bppRgb:
                Colour<3>(row, x0, x1, out);
                break;
            case PixelFormat::Format8bppIndexed:
                for (int x = x0; x < x1; ++x) {
                    out[x - x0] = ofIndex_[row[x]];
                }
                break;
            default:
                Colour<4>(row, x0, x1, out);
                break;
        }
    }

  private:
    template <int BytesPerPixel>
    static void Colour(const uint8_t* row, int x0, int x1, uint8_t* out) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * BytesPerPixel;
            out[x - x0] = ClipOf(p[0], p[1], p[2]);
        }
    }

    const Bitmap& bmp_;
    std::array<uint8_t, 256> ofIndex_{};
};

// For each position 0 .. sourceLength - 1, the target position it falls in.
std::vector<int> Bins(int sourceLength, int targetLength) {
    std::vector<int> bins(static_cast<std::size_t>(sourceLength));
    for (int i = 0; i < sourceLength; ++i) {
        bins[static_cast<std::size_t>(i)] =
            static_cast<int>(int64_t{i} * targetLength / sourceLength);
    }
    return bins;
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
    map.cells.assign(static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height),
                     ClipMap::none);
    const RowReader reader(bmp);
    std::vector<uint8_t> row(static_cast<std::size_t>(bmp.Width()));
    for (int y = 0; y < bmp.Height(); ++y) {
        reader.Read(y, 0, bmp.Width(), row.data());
        uint8_t* cells = map.cells.data() + static_cast<std::ptrdiff_t>(y >> shift) * map.width;
        for (int x = 0; x < bmp.Width(); ++x) {
            uint8_t& cell = cells[x >> shift];
            cell = std::max(cell, row[static_cast<std::size_t>(x)]);
        }
    }
    return map;
}

QImage ClipOverlay(const ClipMap& map, QRect source, QSize target) {
    source &= QRect(0, 0, map.width, map.height);
    if (source.isEmpty() || target.isEmpty()) {
        return {};
    }
    target = target.boundedTo(source.size());
    const std::vector<int> xs = Bins(source.width(), target.width());
    const std::vector<int> ys = Bins(source.height(), target.height());
    std::vector<uint8_t> cells(static_cast<std::size_t>(target.width()) *
                               static_cast<std::size_t>(target.height()));
    for (int y = 0; y < source.height(); ++y) {
        uint8_t* out = cells.data() + static_cast<std::ptrdiff_t>(ys[static_cast<std::size_t>(y)]) *
                                          target.width();
        for (int x = 0; x < source.width(); ++x) {
            uint8_t& cell = out[xs[static_cast<std::size_t>(x)]];
            cell = std::max(cell, map.At(source.x() + x, source.y() + y));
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
    const std::vector<int> xs = Bins(source.width(), target.width());
    const std::vector<int> ys = Bins(source.height(), target.height());
    std::vector<uint8_t> cells(static_cast<std::size_t>(target.width()) *
                               static_cast<std::size_t>(target.height()));
    const RowReader reader(bmp);
    std::vector<uint8_t> row(static_cast<std::size_t>(source.width()));
    for (int y = 0; y < source.height(); ++y) {
        reader.Read(source.y() + y, source.x(), source.x() + source.width(), row.data());
        uint8_t* out = cells.data() + static_cast<std::ptrdiff_t>(ys[static_cast<std::size_t>(y)]) *
                                          target.width();
        for (int x = 0; x < source.width(); ++x) {
            uint8_t& cell = out[xs[static_cast<std::size_t>(x)]];
            cell = std::max(cell, row[static_cast<std::size_t>(x)]);
        }
    }
    return Coloured(cells, target);
}

}  // namespace Tq::Application
