#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/EnhanceConfig.h"
#include "engine/EnhanceCurve.h"
#include "engine/GuardedRegion.h"
#include "engine/InPlace.h"
#include "engine/PixelLayout.h"
#include "libs/common/TqException.h"

namespace Tq::Application::Engine {

namespace {

using Detail::CurveByte;
using Detail::Layout;
using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;

// The per-pixel formula, f = curve[m] / m for the brightest byte m and each colour byte c
// written as clamp(Round(c * f)), depends only on (m, c) with c <= m. So it is evaluated once
// per pair with exactly those float64 operations, and the pixel loop only looks bytes up: the
// same bytes as the formula at a fraction of the cost (one division and three roundings per
// pixel otherwise). Row m = 0 holds the black pixel, which stays black.
struct CurveTables {
    alignas(64) uint8_t scaled[256][256];
    uint8_t index[256];
    // Two index bytes at a time (the low byte first): half the lookups of the indexed pass.
    uint16_t indexPairs[65536];

    // Only the tables the layout reads are filled.
    CurveTables(std::span<const double> curve, Layout layout) {
        if (layout == Layout::index8) {
            for (std::size_t v = 0; v < 256; ++v) {
                index[v] = CurveByte(curve[v]);
            }
            for (std::size_t high = 0; high < 256; ++high) {
                for (std::size_t low = 0; low < 256; ++low) {
                    indexPairs[high << 8 | low] =
                        static_cast<uint16_t>(index[high] << 8 | index[low]);
                }
            }
            return;
        }
        std::memset(scaled, 0, sizeof(scaled));
        for (int m = 1; m < 256; ++m) {
            const double f = curve[static_cast<std::size_t>(m)] / static_cast<double>(m);
            for (int c = 0; c <= m; ++c) {
                scaled[m][c] = CurveByte(static_cast<double>(c) * f);
            }
        }
    }
};

// Writes every row of the destination from the source: every pixel byte through the tables, and
// every byte the formula leaves alone (the fourth byte of a 32-bit pixel, the row's trailing
// bytes) copied as it is, so that a copy needs no separate full copy beforehand. With
// `inPlace` source and destination are one buffer: each stretch is read before it is written,
// and the bytes left alone are already where they belong.
template <Layout L, bool inPlace>
void ApplyRows(const uint8_t* src0, uint8_t* dst0, std::ptrdiff_t stride, int32_t width,
               int32_t height, const CurveTables& tables) {
    constexpr auto pixelSize = static_cast<std::size_t>(Detail::PixelSize(L));
    const auto w = static_cast<std::size_t>(width);
    const std::size_t pixelBytes = w * pixelSize;
    const std::size_t trailing = static_cast<std::size_t>(stride) - pixelBytes;
    // The brightest bytes of a stretch of pixels are found first by a loop the compiler
    // vectorises; the lookups then run without the per-pixel comparisons.
    constexpr std::size_t stretch = 512;
    uint8_t brightest[stretch];
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = src0 + y * stride;
        uint8_t* dst = dst0 + y * stride;
        for (std::size_t x0 = 0; x0 < w; x0 += stretch) {
            const std::size_t n = std::min(stretch, w - x0);
            const uint8_t* s = src + x0 * pixelSize;
            uint8_t* d = dst + x0 * pixelSize;
            if constexpr (L == Layout::bgrx32) {
                Detail::BrightestBytes<L>(s, n, brightest);
                for (std::size_t x = 0; x < n; ++x) {
                    uint32_t v;
                    std::memcpy(&v, s + 4 * x, 4);
                    const uint8_t* row = tables.scaled[brightest[x]];
                    const uint32_t out =
                        uint32_t{row[v & 0xFF]} | (uint32_t{row[(v >> 8) & 0xFF]} << 8) |
                        (uint32_t{row[(v >> 16) & 0xFF]} << 16) | (v & 0xFF000000u);
                    std::memcpy(d + 4 * x, &out, 4);
                }
            } else if constexpr (L == Layout::bgr24) {
                Detail::BrightestBytes<L>(s, n, brightest);
                for (std::size_t x = 0; x < n; ++x) {
                    const uint8_t* p = s + 3 * x;
                    uint8_t* q = d + 3 * x;
                    const uint8_t* row = tables.scaled[brightest[x]];
                    q[0] = row[p[0]];
                    q[1] = row[p[1]];
                    q[2] = row[p[2]];
                }
            } else {
                std::size_t x = 0;
                for (; x + 8 <= n; x += 8) {
                    uint64_t v;
                    std::memcpy(&v, s + x, 8);
                    const uint64_t out = uint64_t{tables.indexPairs[v & 0xFFFF]} |
                                         (uint64_t{tables.indexPairs[(v >> 16) & 0xFFFF]} << 16) |
                                         (uint64_t{tables.indexPairs[(v >> 32) & 0xFFFF]} << 32) |
                                         (uint64_t{tables.indexPairs[v >> 48]} << 48);
                    std::memcpy(d + x, &out, 8);
                }
                for (; x < n; ++x) {
                    d[x] = tables.index[s[x]];
                }
            }
        }
        if (!inPlace && trailing > 0) {
            std::memcpy(dst + pixelBytes, src + pixelBytes, trailing);
        }
    }
}

template <bool inPlace>
void ApplyLayout(Layout layout, const uint8_t* src, uint8_t* dst, std::ptrdiff_t stride,
                 int32_t width, int32_t height, const CurveTables& tables) {
    switch (layout) {
        case Layout::bgr24:
            ApplyRows<Layout::bgr24, inPlace>(src, dst, stride, width, height, tables);
            break;
        case Layout::bgrx32:
            ApplyRows<Layout::bgrx32, inPlace>(src, dst, stride, width, height, tables);
            break;
        case Layout::index8:
            ApplyRows<Layout::index8, inPlace>(src, dst, stride, width, height, tables);
            break;
        case Layout::rejected:
            break;
    }
}

void CheckCurve(std::span<const double> curve) {
    if (curve.size() < 256) {
        throw std::length_error("The enhance curve has fewer than 256 entries.");
    }
}

// A copy of bmp with everything but the pixel bytes: same size, format, palette and metadata.
Bitmap BlankCopy(const Bitmap& bmp) {
    Bitmap copy(bmp.Width(), bmp.Height(), bmp.Format());
    copy.SetPalette(bmp.Palette());
    copy.SetMetadata(bmp.Metadata());
    return copy;
}

}  // namespace

Bitmap ApplyEnhanceCurve(const Bitmap& bmp, std::span<const double> curve) {
    const int32_t width = bmp.Width();
    const int32_t height = bmp.Height();
    const Layout layout = Detail::LayoutOf(bmp.Format());

    // For the formats the pass works on, it writes every byte of the buffer, so the copy starts
    // blank instead of as a full copy; rows the pass did not reach are filled from the source
    // afterwards, which leaves the result byte for byte what a full copy would have been. Other
    // formats get no pixel written: their full copy is the result.
    const bool blank = layout != Layout::rejected;
    Bitmap copy = blank ? BlankCopy(bmp) : Bitmap(bmp);
    int32_t rowsDone = blank ? 0 : height;

    const auto error = Detail::RunGuarded([&] {
        const BitmapLock copyLock(copy, ImageLockMode::WriteOnly);
        const BitmapLock sourceLock(bmp, ImageLockMode::ReadOnly);
        if (!blank) {
            return;
        }
        CheckCurve(curve);
        const std::ptrdiff_t stride = sourceLock.Stride();
        if (copyLock.Stride() != stride) {
            throw std::logic_error("The copy's rows differ in length from the source's.");
        }
        const auto tables = std::make_unique<CurveTables>(curve, layout);
        ApplyLayout<false>(layout, sourceLock.Scan0(), copyLock.Scan0(), stride, width, height,
                           *tables);
        rowsDone = height;
    });
    if (error) {
        throw Tq::Common::TqException(std::string(Msg::rerrApplyEnhanceCurve) + *error);
    }
    if (rowsDone < height) {
        // A refused lock request ended the pass early: the rest keeps the source's bytes.
        const auto stride = static_cast<std::size_t>(bmp.Stride());
        const std::size_t offset = static_cast<std::size_t>(rowsDone) * stride;
        std::memcpy(copy.Bits() + offset, bmp.Bits() + offset,
                    static_cast<std::size_t>(height - rowsDone) * stride);
    }
    return copy;
}

void ApplyEnhanceCurveInPlace(Bitmap& bmp, std::span<const double> curve) {
    const Layout layout = Detail::LayoutOf(bmp.Format());
    // Every failure comes before the first byte is written, so a failed call leaves bmp as it
    // was. A refused lock request (a null image) leaves it alone as well, as the copy would.
    const auto error = Detail::RunGuarded([&] {
        const BitmapLock lock(bmp, ImageLockMode::ReadWrite);
        if (layout == Layout::rejected) {
            return;
        }
        CheckCurve(curve);
        const auto tables = std::make_unique<CurveTables>(curve, layout);
        ApplyLayout<true>(layout, lock.Scan0(), lock.Scan0(), lock.Stride(), bmp.Width(),
                          bmp.Height(), *tables);
    });
    if (error) {
        throw Tq::Common::TqException(std::string(Msg::rerrApplyEnhanceCurve) + *error);
    }
}

}  // namespace Tq::Application::Engine
