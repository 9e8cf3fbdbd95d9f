// Writes a DNG of WIDTH x HEIGHT photosites (default 5472 x 3648, 20 MP) holding a scene with the
// detail of a photograph: smooth light, edges and fine texture, so that the demosaic does its
// real work. Usage: lumora-make-dng OUT.dng [WIDTH HEIGHT]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/DngWriter.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: lumora-make-dng OUT.dng [WIDTH HEIGHT]\n");
        return 2;
    }
    Tq::Test::DngOptions o;
    o.width = argc == 4 ? std::atoi(argv[2]) / 2 * 2 : 5472;
    o.height = argc == 4 ? std::atoi(argv[3]) / 2 * 2 : 3648;
    if (o.width < 16 || o.height < 16) {
        std::fprintf(stderr, "lumora-make-dng: the sides must be at least 16\n");
        return 2;
    }
    o.bits = 14;
    o.black = 512;
    o.orientation = 1;
    const double w = o.width;
    const double h = o.height;
    o.scene = [w, h](int32_t x, int32_t y) {
        const double u = x / w;
        const double v = y / h;
        // A hash of the position: sensor-like grain.
        uint32_t n = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
        n ^= n >> 13;
        n *= 0x5bd1e995u;
        const double grain = ((n >> 8) & 0xFF) / 255.0 * 0.04;
        const double light = 0.05 + 0.6 * u * (1 - 0.5 * v);
        const double stripes = 0.15 * (std::sin(x * 0.07) * std::sin(y * 0.05) > 0 ? 1 : 0);
        return std::array<double, 3>{light + grain + stripes * u, light * 0.8 + grain,
                                     0.3 * (1 - u) + grain + stripes * v};
    };
    const auto bytes = Tq::Test::MakeDng(o);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
