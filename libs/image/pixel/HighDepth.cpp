/*
 * Converts whole bitmaps between 8 and 16 bits per sample. Both conversions return a bitmap that
 * needs no change as it is; otherwise they choose the target format, copy the metadata and hand a
 * per-row function to RunRows, which passes it on in bands of rows. Each call reads one source row
 * and writes only the matching target row, so the order of the bands does not matter. Narrowing
 * works on the samples directly, while widening sends each row through the PixelOps converters
 * first, which resolve palettes and premultiplied alpha.
 */
#include "libs/image/pixel/HighDepth.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "libs/common/Parallelism.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image {

using Tq::Raster::PixelFormat;

namespace {

// Row y of a 16-bit image as samples.
const uint16_t* Row16(const Bitmap& bmp, int32_t y) {
    return reinterpret_cast<const uint16_t*>(bmp.Bits() +
                                             static_cast<std::size_t>(y) * bmp.Stride());
}

uint16_t* Row16(Bitmap& bmp, int32_t y) {
    return reinterpret_cast<uint16_t*>(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride());
}

uint8_t* Row8(Bitmap& bmp, int32_t y) {
    return bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
}

// floor(v * 255 / 65535 + threshold / 128), exactly, in integers.
uint8_t Dithered(uint16_t v, int threshold) {
    // For example 25800 * 255 / 65535 is about 100.39, so threshold 77 gives 100 and threshold 79
    // gives 101. A widened byte b * 257 comes back as b under every threshold up to 127.
    const uint64_t scaled = uint64_t{v} * 255u * 128u + static_cast<uint64_t>(threshold) * 65535u;
    const uint64_t level = scaled / (65535u * 128u);
    return static_cast<uint8_t>(level > 255 ? 255 : level);
}

// The callers return the filled bitmap straight afterwards, so this relies on RunBands coming back
// only when its bands are done.
void RunRows(const Bitmap& bmp, const std::function<void(int32_t)>& row) {
    Tq::Common::RunBands(Tq::Common::SplitRows(bmp.Height(), bmp.Stride()),
                         [&](int32_t, int32_t y0, int32_t y1) {
                             for (int32_t y = y0; y < y1; ++y) {
                                 row(y);
                             }
                         });
}

}  // namespace

int OrderedThreshold(int32_t x, int32_t y) {
    // The 8x8 Bayer index: 16 M(x0, y0) + 4 M(x1, y1) + M(x2, y2) for the 2x2 matrix
    // M(x, y) = 2 (x ^ y) + y of each bit pair.
    const auto u = static_cast<uint32_t>(y) & 7u;
    // The lowest coordinate bits get the highest weight, which keeps neighbouring thresholds far
    // apart: (0, 0) gives index 0, (1, 0) 32, (1, 1) 16 and (0, 1) 48.
    const auto v = (static_cast<uint32_t>(x) & 7u) ^ u;
    const uint32_t index = ((v & 1u) << 5) | ((u & 1u) << 4) | ((v & 2u) << 2) | ((u & 2u) << 1) |
                           ((v & 4u) >> 1) | ((u & 4u) >> 2);
    return static_cast<int>(2 * index + 1);
}

Bitmap ReduceToEightBits(const Bitmap& bmp, bool dither) {
    if (bmp.IsNull() || !Tq::Raster::IsHighDepth(bmp.Format())) {
        return bmp;
    }
    const PixelFormat from = bmp.Format();
    // The last branch stands for Format64bppArgb, here and in `channels`; another high-depth
    // format would need its own case in both.
    const PixelFormat to = from == PixelFormat::Format16bppGrayScale
                               ? PixelFormat::Format8bppIndexed
                           : from == PixelFormat::Format48bppRgb ? PixelFormat::Format24bppRgb
                                                                 : PixelFormat::Format32bppArgb;
    const int channels = from == PixelFormat::Format16bppGrayScale ? 1
                         : from == PixelFormat::Format48bppRgb     ? 3
                                                                   : 4;
    // Every byte of every row, padding included, is written below.
    Bitmap out(bmp.Width(), bmp.Height(), to, Tq::Raster::forOverwrite);
    out.SetMetadata(bmp.Metadata());
    const auto w = static_cast<std::size_t>(bmp.Width());
    const std::size_t used = w * static_cast<std::size_t>(channels);
    RunRows(bmp, [&](int32_t y) {
        const uint16_t* in = Row16(bmp, y);
        uint8_t* o = Row8(out, y);
        if (!dither) {
            for (std::size_t i = 0; i < used; ++i) {
                o[i] = EightBitsOf(in[i]);
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                // One threshold serves all colour samples of a pixel, so equal red, green and blue
                // stay equal and greys gain no tint.
                const int t = OrderedThreshold(static_cast<int32_t>(x), y);
                const std::size_t p = x * static_cast<std::size_t>(channels);
                for (int c = 0; c < channels && c < 3; ++c) {
                    o[p + static_cast<std::size_t>(c)] =
                        Dithered(in[p + static_cast<std::size_t>(c)], t);
                }
                if (channels == 4) {
                    o[p + 3] = EightBitsOf(in[p + 3]);
                }
            }
        }
        std::memset(o + used, 0, static_cast<std::size_t>(out.Stride()) - used);
    });
    return out;
}

Bitmap WidenToSixteenBits(const Bitmap& bmp) {
    if (bmp.IsNull() || Tq::Raster::IsHighDepth(bmp.Format())) {
        return bmp;
    }
    const bool grey = Detail::IsGreyImage(bmp);
    // A grey palette is opaque throughout, so the alpha question arises only for colour images.
    const bool alpha = !grey && Detail::MayHaveAlpha(bmp);
    const PixelFormat to = grey    ? PixelFormat::Format16bppGrayScale
                           : alpha ? PixelFormat::Format64bppArgb
                                   : PixelFormat::Format48bppRgb;
    // The rows below leave the padding unwritten, so this bitmap is not created with forOverwrite.
    Bitmap out(bmp.Width(), bmp.Height(), to);
    out.SetMetadata(bmp.Metadata());
    const auto w = static_cast<std::size_t>(bmp.Width());
    const std::vector<uint8_t> levels =
        grey ? Detail::GreyLevels(bmp.Palette()) : std::vector<uint8_t>();
    RunRows(bmp, [&](int32_t y) {
        uint16_t* o = Row16(out, y);
        if (grey) {
            std::vector<uint8_t> row(w);
            Detail::RowToGrey(bmp, y, levels, row.data());
            for (std::size_t x = 0; x < w; ++x) {
                o[x] = static_cast<uint16_t>(row[x] * 257);
            }
            return;
        }
        // RowToBgra writes four bytes per pixel even when only three are kept; the buffer belongs
        // to one call, so rows share nothing.
        std::vector<uint8_t> row(w * 4);
        Detail::RowToBgra(bmp, y, row.data());
        const std::size_t channels = alpha ? 4 : 3;
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < channels; ++c) {
                o[x * channels + c] = static_cast<uint16_t>(row[x * 4 + c] * 257);
            }
        }
    });
    return out;
}

}  // namespace Tq::Image
