#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/ToneEngine.h"
#include "libs/common/General.h"
#include "libs/common/Range.h"
#include "libs/common/TqException.h"
#include "libs/raster/Bitmap.h"
#include "tests/support/PixelCompare.h"

namespace EngineTest {

using Tq::Common::General;
using Tq::Common::Range;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;
using Tq::Test::FormatName;
using Tq::Test::SameBytes;

inline const std::array<PixelFormat, 5> kAcceptedFormats = {
    PixelFormat::Format24bppRgb, PixelFormat::Format32bppRgb, PixelFormat::Format32bppArgb,
    PixelFormat::Format32bppPArgb, PixelFormat::Format8bppIndexed};

inline const std::array<PixelFormat, 9> kRejectedFormats = {
    PixelFormat::Format1bppIndexed,    PixelFormat::Format4bppIndexed,
    PixelFormat::Format16bppGrayScale, PixelFormat::Format16bppRgb555,
    PixelFormat::Format16bppRgb565,    PixelFormat::Format16bppArgb1555,
    PixelFormat::Format48bppRgb,       PixelFormat::Format64bppArgb,
    PixelFormat::Format64bppPArgb};

inline int PixelSize(PixelFormat f) {
    return Tq::Raster::BitsPerPixel(f) / 8;
}
inline bool IsColour(PixelFormat f) {
    return f != PixelFormat::Format8bppIndexed;
}
inline std::size_t BufferSize(const Bitmap& b) {
    return static_cast<std::size_t>(b.Stride()) * static_cast<std::size_t>(b.Height());
}
inline std::size_t Offset(const Bitmap& b, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(b.Stride()) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(PixelSize(b.Format()));
}

// Bytes in memory order: blue, green, red (and the fourth byte for 32-bit formats), or the index.
using Pixel = std::array<uint8_t, 4>;

inline void SetPixel(Bitmap& b, int x, int y, Pixel p) {
    std::copy_n(p.begin(), PixelSize(b.Format()), b.Bits() + Offset(b, x, y));
}
inline Pixel GetPixel(const Bitmap& b, int x, int y) {
    Pixel p{};
    std::copy_n(b.Bits() + Offset(b, x, y), PixelSize(b.Format()), p.begin());
    return p;
}

// Writes `value` into every trailing byte of every row.
inline void FillPadding(Bitmap& b, uint8_t value) {
    const auto rowBytes = static_cast<std::size_t>(b.Width() * PixelSize(b.Format()));
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.Bits() + static_cast<std::size_t>(y) * b.Stride();
        std::fill(row + rowBytes, row + b.Stride(), value);
    }
}

// Every byte of the buffer random, padding included (the formats' pixel bytes, alpha and trailing
// bytes alike).
inline void FillRandom(Bitmap& b, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < BufferSize(b); ++i) {
        b.Bits()[i] = static_cast<uint8_t>(byte(rng));
    }
}

// FNV-1a over everything a caller can observe: size, format, stride, pixel buffer and palette.
inline uint64_t Hash(const Bitmap& b) {
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
        }
    };
    mix(static_cast<uint64_t>(b.Width()));
    mix(static_cast<uint64_t>(b.Height()));
    mix(static_cast<uint64_t>(b.Format()));
    mix(static_cast<uint64_t>(b.Stride()));
    for (std::size_t i = 0; i < BufferSize(b); ++i) {
        h = (h ^ b.Bits()[i]) * 1099511628211ull;
    }
    for (uint32_t c : b.Palette()) {
        mix(c);
    }
    return h;
}

inline ::testing::AssertionResult PixelIs(const Bitmap& b, int x, int y, Pixel expected) {
    const Pixel actual = GetPixel(b, x, y);
    const int p = PixelSize(b.Format());
    if (std::equal(actual.begin(), actual.begin() + p, expected.begin())) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure();
    failure << "pixel (" << x << ", " << y << "): expected";
    for (int k = 0; k < p; ++k) {
        failure << " " << int{expected[static_cast<std::size_t>(k)]};
    }
    failure << ", actual";
    for (int k = 0; k < p; ++k) {
        failure << " " << int{actual[static_cast<std::size_t>(k)]};
    }
    return failure;
}

// The curve application written as plainly as possible: a full copy, then for each pixel the
// scale factor curve[m] / m and each colour byte times it, rounded and clamped.
inline Bitmap ReferenceApply(const Bitmap& bmp, std::span<const double> curve) {
    Bitmap copy(bmp);
    const Range bytes(0, 255);
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const std::size_t o = Offset(bmp, x, y);
            const uint8_t* s = bmp.Bits() + o;
            uint8_t* d = copy.Bits() + o;
            if (!IsColour(bmp.Format())) {
                d[0] = static_cast<uint8_t>(bytes.Limit(General::Round(curve[s[0]])));
                continue;
            }
            const uint8_t m = std::max({s[0], s[1], s[2]});
            if (m == 0) {
                d[0] = d[1] = d[2] = 0;
                continue;
            }
            const double f = curve[m] / static_cast<double>(m);
            for (int k = 0; k < 3; ++k) {
                d[k] = static_cast<uint8_t>(
                    bytes.Limit(General::Round(static_cast<double>(s[k]) * f)));
            }
        }
    }
    return copy;
}

// Intensity of each pixel, row after row.
inline std::vector<uint8_t> ReferenceIntensity(const Bitmap& bmp) {
    std::vector<uint8_t> out;
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const uint8_t* s = bmp.Bits() + Offset(bmp, x, y);
            out.push_back(IsColour(bmp.Format()) ? std::max({s[0], s[1], s[2]}) : s[0]);
        }
    }
    return out;
}

// The message with which the raster refuses to lock an image that is locked already.
inline std::string AlreadyLockedMessage(const Bitmap& lockedImage) {
    try {
        const Tq::Raster::BitmapLock second(lockedImage, Tq::Raster::ImageLockMode::ReadOnly);
    } catch (const Tq::Raster::BitmapLockedError& e) {
        return e.what();
    }
    return "(the image was not locked)";
}

// Runs `f` and returns the message of the TqException it throws ("" when it throws none).
template <class F>
std::string TqMessageOf(F&& f) {
    try {
        f();
    } catch (const Tq::Common::TqException& e) {
        return e.what();
    }
    return "";
}

}  // namespace EngineTest
