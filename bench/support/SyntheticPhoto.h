#pragma once

// The photograph of the benchmark programs, made in memory.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

#include "libs/raster/Bitmap.h"

namespace Tq::Bench {

// A photo-like 24-bit image: smooth light, texture and noise, so that a JPEG of it has the size
// of a real photograph's and its decoder does the same work. The same seed gives the same bytes.
inline Tq::Raster::Bitmap SyntheticPhoto(int32_t width, int32_t height, uint32_t seed = 7) {
    Tq::Raster::Bitmap bmp(width, height, Tq::Raster::PixelFormat::Format24bppRgb);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        const double v = static_cast<double>(y) / height;
        for (int32_t x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double light = 70 + 90 * v + 25 * std::sin(u * 17 + v * 5);
            const int n = noise(random);
            row[3 * x] = static_cast<uint8_t>(std::clamp(light * 0.8 + n, 0.0, 255.0));
            row[3 * x + 1] =
                static_cast<uint8_t>(std::clamp(light + 10 * std::sin(x * 0.01) + n, 0.0, 255.0));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp(light * 1.1 + n, 0.0, 255.0));
        }
    }
    return bmp;
}

}  // namespace Tq::Bench
