#include "app/ClippingOverlay.h"

#include <algorithm>
#include <array>

namespace Tq::Application {

using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

namespace {

uint8_t ClipOf(uint8_t b, uint8_t g, uint8_t r) {
    if (b == 255 || g == 255 || r == 255) {
        return ClipMap::highlight;
    }
    if (b == 0 || g == 0 || r == 0) {
        return ClipMap::shadow;
    }
    return ClipMap::none;
}

template <int BytesPerPixel>
void MapColourRows(const Bitmap& bmp, ClipMap& map) {
    for (int y = 0; y < map.height; ++y) {
        const uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        uint8_t* out = map.cells.data() + static_cast<std::ptrdiff_t>(y) * map.width;
        for (int x = 0; x < map.width; ++x) {
            const uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * BytesPerPixel;
            out[x] = ClipOf(p[0], p[1], p[2]);
        }
    }
}

void MapIndexedRows(const Bitmap& bmp, ClipMap& map) {
    std::array<uint8_t, 256> ofIndex{};
    const auto& palette = bmp.Palette();
    for (std::size_t i = 0; i < ofIndex.size(); ++i) {
        // An index past the palette shows as black, as Qt draws it.
        const uint32_t c = i < palette.size() ? palette[i] : 0xFF000000u;
        ofIndex[i] = ClipOf(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                            static_cast<uint8_t>(c >> 16));
    }
    for (int y = 0; y < map.height; ++y) {
        const uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        uint8_t* out = map.cells.data() + static_cast<std::ptrdiff_t>(y) * map.width;
        for (int x = 0; x < map.width; ++x) {
            out[x] = ofIndex[row[x]];
        }
    }
}

}  // namespace

ClipMap MakeClipMap(const Bitmap& bmp) {
    ClipMap map;
    if (bmp.IsNull()) {
        return map;
    }
    const PixelFormat format = bmp.Format();
    const bool known =
        format == PixelFormat::Format24bppRgb || format == PixelFormat::Format32bppRgb ||
        format == PixelFormat::Format32bppArgb || format == PixelFormat::Format32bppPArgb ||
        format == PixelFormat::Format8bppIndexed;
    if (!known) {
        return map;
    }
    map.width = bmp.Width();
    map.height = bmp.Height();
    map.cells.resize(static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height));
    switch (format) {
        case PixelFormat::Format24bppRgb:
            MapColourRows<3>(bmp, map);
            break;
        case PixelFormat::Format8bppIndexed:
            MapIndexedRows(bmp, map);
            break;
        default:
            MapColourRows<4>(bmp, map);
            break;
    }
    return map;
}

ClipMap HalveClipMap(const ClipMap& map) {
    ClipMap half;
    if (map.Empty()) {
        return half;
    }
    half.width = (map.width + 1) / 2;
    half.height = (map.height + 1) / 2;
    half.cells.resize(static_cast<std::size_t>(half.width) * static_cast<std::size_t>(half.height));
    for (int y = 0; y < half.height; ++y) {
        const int y0 = 2 * y;
        const int y1 = std::min(y0 + 1, map.height - 1);
        for (int x = 0; x < half.width; ++x) {
            const int x0 = 2 * x;
            const int x1 = std::min(x0 + 1, map.width - 1);
            half.cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(half.width) +
                       static_cast<std::size_t>(x)] =
                std::max({map.At(x0, y0), map.At(x1, y0), map.At(x0, y1), map.At(x1, y1)});
        }
    }
    return half;
}

QImage ClipOverlay(const ClipMap& map, QRect source, QSize target) {
    source &= QRect(0, 0, map.width, map.height);
    if (source.isEmpty() || target.isEmpty()) {
        return {};
    }
    target = target.boundedTo(source.size());
    QImage overlay(target, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    const QRgb colours[] = {0, clipShadowColour.rgba(), clipHighlightColour.rgba()};
    // Block edges: source pixels [edge(i), edge(i + 1)) make target pixel i.
    const auto edges = [](int from, int sourceLength, int targetLength) {
        std::vector<int> e(static_cast<std::size_t>(targetLength) + 1);
        for (int i = 0; i <= targetLength; ++i) {
            e[static_cast<std::size_t>(i)] =
                from + static_cast<int>(int64_t{i} * sourceLength / targetLength);
        }
        return e;
    };
    const std::vector<int> xs = edges(source.x(), source.width(), target.width());
    const std::vector<int> ys = edges(source.y(), source.height(), target.height());
    for (int ty = 0; ty < target.height(); ++ty) {
        auto* out = reinterpret_cast<QRgb*>(overlay.scanLine(ty));
        for (int tx = 0; tx < target.width(); ++tx) {
            uint8_t strongest = ClipMap::none;
            for (int y = ys[static_cast<std::size_t>(ty)];
                 y < ys[static_cast<std::size_t>(ty) + 1] && strongest != ClipMap::highlight; ++y) {
                for (int x = xs[static_cast<std::size_t>(tx)];
                     x < xs[static_cast<std::size_t>(tx) + 1]; ++x) {
                    strongest = std::max(strongest, map.At(x, y));
                }
            }
            out[tx] = colours[strongest];
        }
    }
    return overlay;
}

}  // namespace Tq::Application
