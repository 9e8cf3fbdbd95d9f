/*
 * Works on whole bitmaps to turn them and on single rows to convert them. ApplyOrientation derives
 * the pixel size from the format and runs Orient for it, which swaps pixels within the buffer or,
 * for quarter turns, has Transpose copy them into a new bitmap that then replaces the old one. The
 * palette functions decide whether an indexed image counts as grey, and GreyLevels supplies the
 * table that RowToGrey looks up. The row converters write into a buffer that the caller provides
 * and sizes; the two colour ones throw for a format they have no case for.
 */
#include "libs/image/pixel/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "libs/common/CpuDispatch.h"

namespace Tq::Image::Detail {

namespace {

// An array of bytes has alignment 1 and no padding, so these pixels can lie over a packed row even
// at 3 or 6 bytes each. Moving one keeps its channels in order.
template <int N>
struct Pixel {
    uint8_t b[N];
};

template <int N>
void MirrorRow(uint8_t* row, int32_t width) {
    auto* p = reinterpret_cast<Pixel<N>*>(row);
    std::reverse(p, p + width);
}

// The rows must differ. With a == b each pair would be swapped twice and the row would end
// unchanged, which is why Orient mirrors a middle row with MirrorRow instead.
template <int N>
void ReverseSwapRows(uint8_t* a, uint8_t* b, int32_t width) {
    // a[x] <-> b[width - 1 - x]
    auto* pa = reinterpret_cast<Pixel<N>*>(a);
    auto* pb = reinterpret_cast<Pixel<N>*>(b);
    for (int32_t x = 0; x < width; ++x) {
        std::swap(pa[x], pb[width - 1 - x]);
    }
}

// Quarter turns and transpositions: out(x, y) = in(column, row) with column and row given by
// the orientation. Done in square tiles so that the strided reads of the source stay in cache.
template <int N>
void Transpose(const Bitmap& in, Bitmap& out, int orientation) {
    const int32_t inW = in.Width();
    const int32_t inH = in.Height();
    const int32_t outW = out.Width();
    const int32_t outH = out.Height();
    const auto inStride = static_cast<std::size_t>(in.Stride());
    const auto outStride = static_cast<std::size_t>(out.Stride());
    const uint8_t* src = in.Bits();
    uint8_t* dst = out.Bits();
    // Orientation 5 reverses neither axis, 6 the row, 7 both and 8 the column. With 6, a 3 x 2
    // source gives a 2 x 3 result whose pixel (0, 0) comes from column 0, row 1, the bottom left
    // corner.
    const bool columnFromEnd = orientation == 7 || orientation == 8;  // column = inW - 1 - y
    const bool rowFromEnd = orientation == 6 || orientation == 7;     // row = inH - 1 - x
    // A tile reads from at most 64 source rows, and its next line reads the neighbouring column of
    // those same rows.
    constexpr int32_t kTile = 64;
    for (int32_t ty = 0; ty < outH; ty += kTile) {
        const int32_t yEnd = std::min(outH, ty + kTile);
        for (int32_t tx = 0; tx < outW; tx += kTile) {
            const int32_t xEnd = std::min(outW, tx + kTile);
            for (int32_t y = ty; y < yEnd; ++y) {
                const int32_t column = columnFromEnd ? inW - 1 - y : y;
                auto* target =
                    reinterpret_cast<Pixel<N>*>(dst + static_cast<std::size_t>(y) * outStride);
                // An output line is one source column, so this address is fixed for the line and x
                // only selects the source row.
                const uint8_t* base = src + static_cast<std::size_t>(column) * N;
                for (int32_t x = tx; x < xEnd; ++x) {
                    const int32_t row = rowFromEnd ? inH - 1 - x : x;
                    std::memcpy(&target[x], base + static_cast<std::size_t>(row) * inStride, N);
                }
            }
        }
    }
}

template <int N>
void Orient(Bitmap& bmp, int orientation) {
    const int32_t w = bmp.Width();
    const int32_t h = bmp.Height();
    const auto stride = static_cast<std::size_t>(bmp.Stride());
    uint8_t* bits = bmp.Bits();
    auto row = [&](int32_t y) { return bits + static_cast<std::size_t>(y) * stride; };
    switch (orientation) {
        case 2:
            for (int32_t y = 0; y < h; ++y) {
                MirrorRow<N>(row(y), w);
            }
            return;
        case 3:
            // With 5 rows, 0 and 4 are exchanged, then 1 and 3; row 2 has no partner and is
            // reversed in itself below.
            for (int32_t y = 0; y < h / 2; ++y) {
                ReverseSwapRows<N>(row(y), row(h - 1 - y), w);
            }
            if (h % 2 == 1) {
                MirrorRow<N>(row(h / 2), w);
            }
            return;
        case 4:
            for (int32_t y = 0; y < h / 2; ++y) {
                // Whole strides are exchanged, padding included, since the pixels keep their order
                // within the row. The middle row of an odd height stays where it is.
                std::swap_ranges(row(y), row(y) + stride, row(h - 1 - y));
            }
            return;
        default:
            break;
    }
    // Orientations 5 to 8 arrive here; width and height change places.
    Bitmap turned(h, w, bmp.Format());
    Transpose<N>(bmp, turned, orientation);
    // The move below replaces all of bmp, so the palette and metadata must be carried over before
    // it.
    turned.SetPalette(bmp.Palette());
    turned.SetMetadata(bmp.Metadata());
    bmp = std::move(turned);
}

}  // namespace

// The switch turns the pixel size into a template argument, so the copies have a fixed length.
// Formats below 8 bits per pixel throw, but only when there is something to turn, because the
// early return comes first.
void ApplyOrientation(Bitmap& bmp, int orientation) {
    if (orientation < 2 || orientation > 8 || bmp.IsNull()) {
        return;
    }
    switch (Tq::Raster::BitsPerPixel(bmp.Format())) {
        case 8:
            return Orient<1>(bmp, orientation);
        case 16:
            return Orient<2>(bmp, orientation);
        case 24:
            return Orient<3>(bmp, orientation);
        case 32:
            return Orient<4>(bmp, orientation);
        case 48:
            return Orient<6>(bmp, orientation);
        case 64:
            return Orient<8>(bmp, orientation);
        default:
            throw std::invalid_argument("ApplyOrientation: pixels smaller than a byte");
    }
}

// Entries are laid out as 0xAARRGGBB: 0xFF808080 passes, 0x80808080 and 0xFF808081 do not. An
// empty palette counts as grey, and GreyLevels then yields the identity.
bool IsGreyPalette(const std::vector<uint32_t>& palette) {
    return std::all_of(palette.begin(), palette.end(), [](uint32_t c) {
        const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return (c >> 24) == 0xFF && r == g && g == b;
    });
}

// The table has 256 entries whatever the palette's size, so any index byte is a valid lookup. The
// level is taken from the blue byte, which stands for all three only in a grey palette.
std::vector<uint8_t> GreyLevels(const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> levels(256);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] =
            i < palette.size() ? static_cast<uint8_t>(palette[i] & 0xFF) : static_cast<uint8_t>(i);
    }
    return levels;
}

// When this holds for a GreyLevels table, the index bytes of the image already are its grey
// levels.
bool IsIdentityLevels(const std::vector<uint8_t>& levels) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] != i) {
            return false;
        }
    }
    return true;
}

// The high-depth formats pass here, but the row converters below have no case for them; such
// images go through ReduceToEightBits first.
bool IsWritableFormat(PixelFormat format) {
    return format == PixelFormat::Format24bppRgb || format == PixelFormat::Format32bppRgb ||
           format == PixelFormat::Format32bppArgb || format == PixelFormat::Format32bppPArgb ||
           format == PixelFormat::Format8bppIndexed || Tq::Raster::IsHighDepth(format);
}

bool IsGreyImage(const Bitmap& bmp) {
    if (bmp.Format() == PixelFormat::Format16bppGrayScale) {
        return true;
    }
    return bmp.Format() == PixelFormat::Format8bppIndexed && IsGreyPalette(bmp.Palette());
}

// Judges by format or palette, without reading pixels: one transparent entry is enough, even if no
// pixel uses it.
bool MayHaveAlpha(const Bitmap& bmp) {
    if (bmp.Format() == PixelFormat::Format8bppIndexed) {
        return std::any_of(bmp.Palette().begin(), bmp.Palette().end(),
                           [](uint32_t c) { return (c >> 24) != 0xFF; });
    }
    return Tq::Raster::HasAlpha(bmp.Format());
}

namespace {

// Adding 127 rounds to nearest. Colour 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177;
// alpha 255 returns the colour and alpha 0 returns 255, so no cap is needed.
uint8_t OnWhite(uint32_t colour, uint32_t alpha) {
    return static_cast<uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Straight colour from a premultiplied one.
uint8_t Unpremultiply(uint32_t colour, uint32_t alpha) {
    if (alpha == 0) {
        return 0;
    }
    // Half of alpha is added for rounding: 64 at alpha 128 gives 16384 / 128 = 128. The cap
    // catches a colour greater than its alpha, which would otherwise wrap in the cast.
    return static_cast<uint8_t>(std::min<uint32_t>(255, (colour * 255 + alpha / 2) / alpha));
}

uint32_t PaletteEntry(const Bitmap& bmp, uint8_t index) {
    const auto& palette = bmp.Palette();
    // An index past the palette's end shows black, as the platform's images do.
    return index < palette.size() ? palette[index] : 0xFF000000u;
}

}  // namespace

// Writes exactly 3 * width bytes without padding and does not check y against the height.
LUMORA_CPU_CLONES void RowToBgrOnWhite(const Bitmap& bmp, int32_t y, uint8_t* out) {
    const uint8_t* in = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
    const int32_t w = bmp.Width();
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
            std::memcpy(out, in, static_cast<std::size_t>(w) * 3);
            return;
        case PixelFormat::Format32bppRgb:
            for (int32_t x = 0; x < w; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            return;
        case PixelFormat::Format32bppArgb:
            for (int32_t x = 0; x < w; ++x, in += 4, out += 3) {
                out[0] = OnWhite(in[0], in[3]);
                out[1] = OnWhite(in[1], in[3]);
                out[2] = OnWhite(in[2], in[3]);
            }
            return;
        case PixelFormat::Format32bppPArgb:
            // Premultiplied colour over white: c + 255 - a.
            for (int32_t x = 0; x < w; ++x, in += 4, out += 3) {
                for (int i = 0; i < 3; ++i) {
                    // 64 at alpha 128 gives 191. The sum passes 255 only where a colour exceeds
                    // its alpha, and the cap keeps that from wrapping.
                    out[i] = static_cast<uint8_t>(std::min(255, in[i] + 255 - in[3]));
                }
            }
            return;
        case PixelFormat::Format8bppIndexed:
            for (int32_t x = 0; x < w; ++x, out += 3) {
                const uint32_t c = PaletteEntry(bmp, in[x]);
                const uint32_t a = c >> 24;
                out[0] = OnWhite(c & 0xFF, a);
                out[1] = OnWhite((c >> 8) & 0xFF, a);
                out[2] = OnWhite((c >> 16) & 0xFF, a);
            }
            return;
        default:
            throw std::invalid_argument("RowToBgrOnWhite: pixel format not written");
    }
}

LUMORA_CPU_CLONES void RowToBgra(const Bitmap& bmp, int32_t y, uint8_t* out) {
    const uint8_t* in = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
    const int32_t w = bmp.Width();
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
            for (int32_t x = 0; x < w; ++x, in += 3, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
            return;
        case PixelFormat::Format32bppRgb:
            for (int32_t x = 0; x < w; ++x, in += 4, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                // The fourth byte of this format is not alpha, so it is replaced rather than
                // copied.
                out[3] = 255;
            }
            return;
        case PixelFormat::Format32bppArgb:
            std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
            return;
        case PixelFormat::Format32bppPArgb:
            for (int32_t x = 0; x < w; ++x, in += 4, out += 4) {
                out[0] = Unpremultiply(in[0], in[3]);
                out[1] = Unpremultiply(in[1], in[3]);
                out[2] = Unpremultiply(in[2], in[3]);
                out[3] = in[3];
            }
            return;
        case PixelFormat::Format8bppIndexed:
            for (int32_t x = 0; x < w; ++x, out += 4) {
                const uint32_t c = PaletteEntry(bmp, in[x]);
                // The casts keep the low byte of each shift: 0x80FF4020 becomes 0x20, 0x40, 0xFF,
                // 0x80.
                out[0] = static_cast<uint8_t>(c);
                out[1] = static_cast<uint8_t>(c >> 8);
                out[2] = static_cast<uint8_t>(c >> 16);
                out[3] = static_cast<uint8_t>(c >> 24);
            }
            return;
        default:
            throw std::invalid_argument("RowToBgra: pixel format not written");
    }
}

// Reads one byte per pixel and checks no format, so it suits 8-bit indexed images only, although
// IsGreyImage also accepts 16-bit grey. `levels` must cover every index in the row, as a
// GreyLevels table does.
void RowToGrey(const Bitmap& bmp, int32_t y, const std::vector<uint8_t>& levels, uint8_t* out) {
    const uint8_t* in = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
    for (int32_t x = 0; x < bmp.Width(); ++x) {
        out[x] = levels[in[x]];
    }
}

}  // namespace Tq::Image::Detail
