#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "libs/common/General.h"
#include "libs/common/Range.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Application::Engine::Detail {

// The byte layouts the engine works on. The three 32-bit colour formats share one layout: the
// fourth byte (unused or alpha) is never consulted, and premultiplied bytes are taken as stored.
enum class Layout { bgr24, bgrx32, index8, rejected };

constexpr Layout LayoutOf(Tq::Raster::PixelFormat format) {
    using Tq::Raster::PixelFormat;
    switch (format) {
        case PixelFormat::Format24bppRgb:
            return Layout::bgr24;
        case PixelFormat::Format32bppRgb:
        case PixelFormat::Format32bppArgb:
        case PixelFormat::Format32bppPArgb:
            return Layout::bgrx32;
        case PixelFormat::Format8bppIndexed:
            return Layout::index8;
        default:
            return Layout::rejected;
    }
}

constexpr int PixelSize(Layout layout) {
    switch (layout) {
        case Layout::bgr24:
            return 3;
        case Layout::bgrx32:
            return 4;
        case Layout::index8:
            return 1;
        case Layout::rejected:
            break;
    }
    return 0;
}

// The brightest of bytes 0, 1 and 2 of each of `count` pixels of 3 or 4 bytes. Out of line,
// each in one copy per instruction-set level (Kernels.cpp).
void BrightestOfBgr24(const uint8_t* src, std::size_t count, uint8_t* out);
void BrightestOfBgrx32(const uint8_t* src, std::size_t count, uint8_t* out);

// The brightest of bytes 0, 1 and 2 of each of `count` pixels, or the index byte itself.
template <Layout L>
inline void BrightestBytes(const uint8_t* src, std::size_t count, uint8_t* out) {
    if constexpr (L == Layout::bgrx32) {
        BrightestOfBgrx32(src, count, out);
    } else if constexpr (L == Layout::bgr24) {
        BrightestOfBgr24(src, count, out);
    } else {
        std::memcpy(out, src, count);
    }
}

// A curve value turned into a byte: rounded by the program's one rounding, then clamped.
inline uint8_t CurveByte(double value) {
    constexpr Tq::Common::Range byteRange{0, 255};
    return static_cast<uint8_t>(byteRange.Limit(Tq::Common::General::Round(value)));
}

// CurveByte without its general cases: the same
// byte for every double, NaN included, at a fraction of the cost in the per-pixel loop.
inline uint8_t FastCurveByte(double value) {
    if (!(value >= 0.5)) {
        return 0;
    }
    if (value >= 254.5) {
        return 255;
    }
    auto whole = static_cast<int32_t>(value + 0.5);
    // value + 0.5 may round up for a value just below a half, as Round knows.
    if (static_cast<double>(whole) - 0.5 > value) {
        --whole;
    }
    return static_cast<uint8_t>(whole);
}

}  // namespace Tq::Application::Engine::Detail
