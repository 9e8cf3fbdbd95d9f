// Loads the same file decoded in the helper process (as every program does) and in this process,
// for each format decoded apart: the difference is the helper's cost per file (start, sandbox,
// the result's copy).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/image/Variety.h"
#include "libs/image/io/DecoderProcess.h"
#include "tests/support/DngWriter.h"

namespace {

namespace fs = std::filesystem;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

// Blends two smooth ramps with a fine x ^ y pattern. The ramps stay below 255: at w = 1600 the
// last column gives 1599 * 255 / 1600 = 254.
Bitmap Picture(int32_t w, int32_t h) {
    Bitmap bmp(w, h, PixelFormat::Format24bppRgb);
    for (int32_t y = 0; y < h; ++y) {
        // Steps by Stride() rather than 3 * w, since a bitmap row may carry padding.
        uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 255 / w);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / h);
            row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
        }
    }
    return bmp;
}

// The static's initialiser runs on the first call only, so the pictures are written once and all
// benchmarks load the same files.
const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern =
            (fs::temp_directory_path() / "lumora-bench-isolation-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern must be a writable string and holds the
        // real folder name only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const fs::path made = pattern;
        const Bitmap picture = Picture(1600, 1200);
        Variety::SaveAsImageFile((made / "photo.avif").string(), ImageFileType::avif, picture);
        Variety::SaveAsImageFile((made / "photo.jxl").string(), ImageFileType::jxl, picture);
        Tq::Test::DngOptions dng;
        dng.width = 1600;
        dng.height = 1200;
        // Dividing by more than the sides keeps each channel below 1: x reaches 1599 / 1700, about
        // 0.94.
        dng.scene = [](int32_t x, int32_t y) {
            return std::array<double, 3>{x / 1700.0, y / 1300.0, 0.3};
        };
        const auto bytes = Tq::Test::MakeDng(dng);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a benchmark reads it.
        std::ofstream((made / "photo.dng").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::atexit([] { fs::remove_all(Folder()); });
        return made;
    }();
    return folder;
}

// Folder() and the switch come before the loop, so neither writing the pictures nor choosing the
// mode is timed.
void Load(benchmark::State& state, const char* name, bool apart) {
    const std::string path = (Folder() / name).string();
    Tq::Image::Detail::SetDecodingApart(apart);
    for (auto _ : state) {
        Bitmap bmp = Variety::LoadImageFile(path);
        // Uses the pixels so that the compiler can't drop the load as unused.
        benchmark::DoNotOptimize(bmp.Bits());
    }
    // The setting outlives this call, so decoding apart is put back whichever mode was measured.
    Tq::Image::Detail::SetDecodingApart(true);
}

// The file name must be one that Folder() writes; the case shows up as Load/avif_here.
BENCHMARK_CAPTURE(Load, avif_here, "photo.avif", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, avif_apart, "photo.avif", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jxl_here, "photo.jxl", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, jxl_apart, "photo.jxl", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, dng_here, "photo.dng", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, dng_apart, "photo.dng", true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
