#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/LocalCurves.h"
#include "engine/PixelLayout.h"
#include "libs/common/CpuDispatch.h"

namespace Tq::Application::Engine::Detail {

// Kept this plain so that the compiler vectorises each copy for its instruction set.

LUMORA_CPU_CLONES void BrightestOfBgrx32(const uint8_t* src, std::size_t count, uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        const auto b = static_cast<uint8_t>(v);
        const auto g = static_cast<uint8_t>(v >> 8);
        const auto r = static_cast<uint8_t>(v >> 16);
        out[x] = std::max(std::max(b, g), r);
    }
}

LUMORA_CPU_CLONES void BrightestOfBgr24(const uint8_t* src, std::size_t count, uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x) {
        const uint8_t* p = src + 3 * x;
        out[x] = std::max(std::max(p[0], p[1]), p[2]);
    }
}

namespace {

// FastCurveByte without a branch, so that the blend loops vectorise: the same byte for every
// double (NaN gives 0).
[[gnu::always_inline]] inline uint8_t RoundedByte(double value) {
    double x = value > 0.0 ? value : 0.0;
    x = x < 255.0 ? x : 255.0;
    auto whole = static_cast<int32_t>(x + 0.5);
    // x + 0.5 may round up for an x just below a half, as Round knows.
    whole -= static_cast<int32_t>(static_cast<double>(whole) - 0.5 > x);
    return static_cast<uint8_t>(whole);
}

// Each pixel's blended curve value v at its level m, divided by m (by 1 for a black pixel) when
// `perLevel` is set. Plain loops that the compiler vectorises, inlined into each copy below so
// that each copy is compiled for its own instruction set.
template <bool perLevel>
[[gnu::always_inline]] inline void BlendedValues(double* __restrict out,
                                                 const uint8_t* __restrict levels,
                                                 std::size_t count,
                                                 const uint32_t* __restrict first,
                                                 const uint32_t* __restrict second,
                                                 const double* __restrict wx, const BlendRow& row) {
    const double* __restrict top = row.top;
    const double* __restrict bottom = row.bottom;
    const double wy = row.weight;
    for (std::size_t x = 0; x < count; ++x) {
        const uint32_t m = levels[x];
        const uint32_t a = first[x] + m;
        const uint32_t b = second[x] + m;
        const double upper = top[a] + wx[x] * (top[b] - top[a]);
        const double lower = bottom[a] + wx[x] * (bottom[b] - bottom[a]);
        const double v = upper + wy * (lower - upper);
        out[x] = perLevel ? v / static_cast<double>(std::max<uint32_t>(m, 1)) : v;
    }
}

// Each pixel's factor f = v / m, then f once per byte of the pixel (1 for the fourth byte, which
// so keeps its value), then every byte scaled by its factor. A black pixel's colour bytes are
// all 0, and 0 * (v / 1) rounds to 0: it stays black without a branch.
template <std::size_t pixelSize>
[[gnu::always_inline]] inline void BlendColour(uint8_t* __restrict pixels,
                                               const uint8_t* __restrict brightest,
                                               std::size_t count, const uint32_t* first,
                                               const uint32_t* second, const double* wx,
                                               const BlendRow& row) {
    double perPixel[kBlendStretch];
    BlendedValues<true>(perPixel, brightest, count, first, second, wx, row);
    double perByte[kBlendStretch * pixelSize];
    for (std::size_t x = 0; x < count; ++x) {
        for (std::size_t k = 0; k < 3; ++k) {
            perByte[pixelSize * x + k] = perPixel[x];
        }
        if constexpr (pixelSize == 4) {
            perByte[pixelSize * x + 3] = 1.0;
        }
    }
    const std::size_t bytes = count * pixelSize;
    for (std::size_t i = 0; i < bytes; ++i) {
        pixels[i] = RoundedByte(static_cast<double>(pixels[i]) * perByte[i]);
    }
}

}  // namespace

LUMORA_CPU_CLONES_WIDE void BlendBgr24(uint8_t* pixels, const uint8_t* brightest, std::size_t count,
                                       const uint32_t* first, const uint32_t* second,
                                       const double* wx, const BlendRow& row) {
    BlendColour<3>(pixels, brightest, count, first, second, wx, row);
}

LUMORA_CPU_CLONES_WIDE void BlendBgrx32(uint8_t* pixels, const uint8_t* brightest,
                                        std::size_t count, const uint32_t* first,
                                        const uint32_t* second, const double* wx,
                                        const BlendRow& row) {
    BlendColour<4>(pixels, brightest, count, first, second, wx, row);
}

LUMORA_CPU_CLONES_WIDE void BlendIndex8(uint8_t* pixels, std::size_t count, const uint32_t* first,
                                        const uint32_t* second, const double* wx,
                                        const BlendRow& row) {
    double values[kBlendStretch];
    BlendedValues<false>(values, pixels, count, first, second, wx, row);
    for (std::size_t x = 0; x < count; ++x) {
        pixels[x] = RoundedByte(values[x]);
    }
}

}  // namespace Tq::Application::Engine::Detail
