#pragma once

// The pixel comparisons of every test: each returns an AssertionResult that names the first
// difference, so that a failure says where and what instead of only "false".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "libs/raster/Bitmap.h"

namespace Tq::Test {

using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

inline std::string FormatName(PixelFormat f) {
    switch (f) {
        case PixelFormat::Undefined:
            return "Undefined";
        case PixelFormat::Format1bppIndexed:
            return "Format1bppIndexed";
        case PixelFormat::Format4bppIndexed:
            return "Format4bppIndexed";
        case PixelFormat::Format8bppIndexed:
            return "Format8bppIndexed";
        case PixelFormat::Format16bppGrayScale:
            return "Format16bppGrayScale";
        case PixelFormat::Format16bppRgb555:
            return "Format16bppRgb555";
        case PixelFormat::Format16bppRgb565:
            return "Format16bppRgb565";
        case PixelFormat::Format16bppArgb1555:
            return "Format16bppArgb1555";
        case PixelFormat::Format24bppRgb:
            return "Format24bppRgb";
        case PixelFormat::Format32bppRgb:
            return "Format32bppRgb";
        case PixelFormat::Format32bppArgb:
            return "Format32bppArgb";
        case PixelFormat::Format32bppPArgb:
            return "Format32bppPArgb";
        case PixelFormat::Format48bppRgb:
            return "Format48bppRgb";
        case PixelFormat::Format64bppArgb:
            return "Format64bppArgb";
        case PixelFormat::Format64bppPArgb:
            return "Format64bppPArgb";
    }
    return "format " + std::to_string(static_cast<int>(f));
}

// A pixel as 0xAARRGGBB with straight alpha, whatever the image's format: an index through the
// palette (an index past its end reads as opaque black), premultiplied colour divided back.
// Throws std::invalid_argument for a format the program never shows.
inline uint32_t Argb(const Bitmap& bmp, int32_t x, int32_t y) {
    const uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
    switch (bmp.Format()) {
        case PixelFormat::Format8bppIndexed: {
            const uint8_t index = row[x];
            return index < bmp.Palette().size() ? bmp.Palette()[index] : 0xFF000000u;
        }
        case PixelFormat::Format24bppRgb: {
            const uint8_t* p = row + 3 * x;
            return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
        case PixelFormat::Format32bppRgb: {
            const uint8_t* p = row + 4 * x;
            return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
        case PixelFormat::Format32bppArgb: {
            const uint8_t* p = row + 4 * x;
            return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
        case PixelFormat::Format32bppPArgb: {
            const uint8_t* p = row + 4 * x;
            const uint32_t a = p[3];
            auto un = [a](uint32_t c) {
                return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a);
            };
            return a << 24 | un(p[2]) << 16 | un(p[1]) << 8 | un(p[0]);
        }
        default:
            throw std::invalid_argument("Argb: no colours for " + FormatName(bmp.Format()));
    }
}

inline std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Same size, equal alpha and every colour channel within `tolerance` at every pixel, whatever
// the two formats (a 24-bit and a 32-bit opaque image of the same colours are the same
// pixels). With `alphaScaled` each channel may also be off by the precision premultiplied
// storage loses at its alpha (about 255 / (2 * alpha)).
inline ::testing::AssertionResult NearPixels(const Bitmap& expected, const Bitmap& actual,
                                             int tolerance, bool alphaScaled = false) {
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height()) {
        return ::testing::AssertionFailure()
               << "size " << actual.Width() << "x" << actual.Height() << ", expected "
               << expected.Width() << "x" << expected.Height();
    }
    for (int32_t y = 0; y < expected.Height(); ++y) {
        for (int32_t x = 0; x < expected.Width(); ++x) {
            const uint32_t e = Argb(expected, x, y);
            const uint32_t a = Argb(actual, x, y);
            bool same = (e >> 24) == (a >> 24);
            const int alpha = static_cast<int>(e >> 24);
            const int allowed =
                alphaScaled && alpha > 0 ? tolerance + (255 + alpha) / (2 * alpha) : tolerance;
            for (int shift = 0; shift < 24 && same; shift += 8) {
                const int de = static_cast<int>((e >> shift) & 0xFF);
                const int da = static_cast<int>((a >> shift) & 0xFF);
                same = std::abs(de - da) <= allowed;
            }
            if (!same) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << Hex(a) << ", expected " << Hex(e);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SamePixels(const Bitmap& expected, const Bitmap& actual) {
    return NearPixels(expected, actual, 0);
}

// The same image to the byte: size, format, stride, palette, metadata and every byte of the
// buffer, the row padding and the fourth byte of 32-bit pixels included. A difference names
// the first differing pixel (with all its bytes) or trailing byte.
inline ::testing::AssertionResult SameBytes(const Bitmap& expected, const Bitmap& actual) {
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height() ||
        expected.Format() != actual.Format() || expected.Stride() != actual.Stride()) {
        return ::testing::AssertionFailure()
               << "layout differs: expected " << expected.Width() << "x" << expected.Height() << " "
               << FormatName(expected.Format()) << " stride " << expected.Stride() << ", actual "
               << actual.Width() << "x" << actual.Height() << " " << FormatName(actual.Format())
               << " stride " << actual.Stride();
    }
    if (expected.Palette() != actual.Palette()) {
        return ::testing::AssertionFailure() << "palettes differ";
    }
    if (expected.Metadata() != actual.Metadata()) {
        return ::testing::AssertionFailure() << "metadata differs";
    }
    const int p = Tq::Raster::BitsPerPixel(expected.Format()) / 8;
    for (int y = 0; y < expected.Height(); ++y) {
        for (int i = 0; i < expected.Stride(); ++i) {
            const std::size_t o = static_cast<std::size_t>(y) * expected.Stride() + i;
            if (expected.Bits()[o] == actual.Bits()[o]) {
                continue;
            }
            std::ostringstream s;
            if (p > 0 && i < expected.Width() * p) {
                s << "pixel (" << i / p << ", " << y << ") differs at byte " << i % p
                  << ": expected";
                for (int k = 0; k < p; ++k) {
                    s << " " << int{expected.Bits()[o - i % p + k]};
                }
                s << ", actual";
                for (int k = 0; k < p; ++k) {
                    s << " " << int{actual.Bits()[o - i % p + k]};
                }
            } else {
                s << "trailing byte " << i << " of row " << y << " differs: expected "
                  << int{expected.Bits()[o]} << ", actual " << int{actual.Bits()[o]};
            }
            return ::testing::AssertionFailure() << s.str();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace Tq::Test

namespace Tq::Raster {
// Pixel formats by name in test names and failure output.
inline void PrintTo(PixelFormat format, std::ostream* os) {
    *os << Tq::Test::FormatName(format);
}
}  // namespace Tq::Raster
