// The tone engine on a 24-megapixel image in every accepted format, side by side with the floor:
// a plain copy of the same pixel buffer into a fresh buffer from the same allocator. After the
// run a table gives each operation as a ratio to that copy (medians when repeated).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/EnhanceCurve.h"
#include "engine/ToneEngine.h"
#include "libs/raster/Bitmap.h"
#include "libs/raster/PixelBuffer.h"

namespace {

using Tq::Application::Histogram;
using Tq::Application::IntensityImage;
using Tq::Application::ToneEngine;
using Tq::Common::Range;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

struct FormatInfo {
    PixelFormat format;
    const char* name;
};

const FormatInfo kFormats[] = {
    {PixelFormat::Format24bppRgb, "24bppRgb"},       {PixelFormat::Format32bppRgb, "32bppRgb"},
    {PixelFormat::Format32bppArgb, "32bppArgb"},     {PixelFormat::Format32bppPArgb, "32bppPArgb"},
    {PixelFormat::Format8bppIndexed, "8bppIndexed"},
};

uint8_t ToByte(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Smooth light falloff, large and small structures, tinted channels and sensor-like noise: the
// brightest channel and the intensities vary as in a photo, not in a constant or a pure ramp.
Bitmap MakePhotoLike(PixelFormat format) {
    Bitmap bmp(kWidth, kHeight, format);
    std::vector<double> sx(kWidth), tx(kWidth), cy(kHeight), ty(kHeight);
    for (int32_t x = 0; x < kWidth; ++x) {
        sx[static_cast<std::size_t>(x)] = std::sin(x / 700.0);
        tx[static_cast<std::size_t>(x)] = std::sin(x / 37.0);
    }
    for (int32_t y = 0; y < kHeight; ++y) {
        cy[static_cast<std::size_t>(y)] = std::cos(y / 530.0);
        ty[static_cast<std::size_t>(y)] = std::cos(y / 53.0);
    }
    uint32_t noise = 2463534242u;
    const int p = Tq::Raster::BitsPerPixel(format) / 8;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double n = static_cast<double>(noise & 0x1F) - 16.0;
            const auto ux = static_cast<std::size_t>(x);
            const auto uy = static_cast<std::size_t>(y);
            const double light = 110.0 + 80.0 * sx[ux] * cy[uy] + 25.0 * tx[ux] * ty[uy] + n;
            uint8_t* px = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(p);
            if (p == 1) {
                px[0] = ToByte(light);
                continue;
            }
            px[0] = ToByte(light * 0.8 + 20.0 * cy[uy]);
            px[1] = ToByte(light);
            px[2] = ToByte(light * 0.9 + 30.0 * sx[ux] + (n * 0.5));
            if (p == 4) {
                px[3] = 255;
            }
        }
    }
    return bmp;
}

// One image at a time: five 24-megapixel images at once would only crowd the caches' memory.
struct Fixture {
    PixelFormat format = PixelFormat::Undefined;
    Bitmap bmp;
    IntensityImage intensity;
    Histogram histogram;
    Range range;
    Range gammaLimits;
    double gamma = 1.0;
};

Fixture& FixtureFor(PixelFormat format) {
    static Fixture f;
    if (f.format != format) {
        f = Fixture{};
        f.format = format;
        f.bmp = MakePhotoLike(format);
        f.intensity = ToneEngine::MakeIntensityImage(f.bmp, f.range);
        f.histogram = ToneEngine::MakeHistogram(f.intensity);
        f.gamma = ToneEngine::AutoGamma(f.intensity, f.histogram, f.gammaLimits);
    }
    return f;
}

using Body = void (*)(benchmark::State&, Fixture&);

void Copy(benchmark::State& state, Fixture& f) {
    const std::size_t bytes = static_cast<std::size_t>(f.bmp.Stride()) * f.bmp.Height();
    for (auto _ : state) {
        Tq::Raster::PixelBuffer buffer(bytes);
        std::memcpy(buffer.data(), f.bmp.Bits(), bytes);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}

void MakeIntensityImage(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        Range range;
        auto intensity = ToneEngine::MakeIntensityImage(f.bmp, range);
        benchmark::DoNotOptimize(intensity.data());
    }
}

void MakeHistogram(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        auto histogram = ToneEngine::MakeHistogram(f.intensity);
        benchmark::DoNotOptimize(histogram.data());
    }
}

void IntensityAndHistogram(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        Range range;
        auto intensity = ToneEngine::MakeIntensityImage(f.bmp, range);
        auto histogram = ToneEngine::MakeHistogram(intensity);
        benchmark::DoNotOptimize(histogram.data());
    }
}

void AutoGamma(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        Range limits;
        benchmark::DoNotOptimize(ToneEngine::AutoGamma(f.intensity, f.histogram, limits));
    }
}

void ApplyEnhanceCurve(benchmark::State& state, Fixture& f) {
    const auto curve =
        Tq::Application::Engine::MakeLumoraCurve(kWidth * kHeight, f.histogram, Range(0, 255));
    for (auto _ : state) {
        Bitmap out = Tq::Application::Engine::ApplyEnhanceCurve(f.bmp, curve);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void Lumora(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        Bitmap out = ToneEngine::Lumora(f.bmp, f.histogram, Range(0, 255));
        benchmark::DoNotOptimize(out.Bits());
    }
}

void GammaCorrection(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        Bitmap out = ToneEngine::GammaCorrection(f.bmp, f.gamma, f.gammaLimits);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void Mixed(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        Bitmap out = ToneEngine::Mixed(f.bmp, f.histogram, Range(0, 255), f.gamma, f.gammaLimits);
        benchmark::DoNotOptimize(out.Bits());
    }
}

struct Operation {
    const char* name;
    Body body;
    double target;  // largest acceptable ratio to the copy; 0: none
};

const Operation kOperations[] = {
    {"Copy", Copy, 0},
    {"MakeIntensityImage", MakeIntensityImage, 0},
    {"MakeHistogram", MakeHistogram, 0},
    {"IntensityAndHistogram", IntensityAndHistogram, 2.0},
    {"AutoGamma", AutoGamma, 0},
    {"ApplyEnhanceCurve", ApplyEnhanceCurve, 0},
    {"Lumora", Lumora, 3.0},
    {"GammaCorrection", GammaCorrection, 3.0},
    {"Mixed", Mixed, 3.0},
};

// Console output as usual, and the real time of each "operation/format" kept (the median when
// repeated) for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatio to the copy of the same pixel buffer (same run%s):\n\n",
                    repeated_ ? ", medians" : "");
        std::printf("| %-22s |", "operation");
        for (const FormatInfo& fi : kFormats) {
            std::printf(" %11s |", fi.name);
        }
        std::printf(" target |\n|%s|", std::string(24, '-').c_str());
        for (std::size_t i = 0; i < std::size(kFormats); ++i) {
            std::printf("%s|", std::string(13, '-').c_str());
        }
        std::printf("--------|\n");
        for (const Operation& op : kOperations) {
            std::printf("| %-22s |", op.name);
            for (const FormatInfo& fi : kFormats) {
                const auto copy = times_.find(std::string("Copy/") + fi.name);
                const auto mine = times_.find(std::string(op.name) + "/" + fi.name);
                if (copy == times_.end() || mine == times_.end() || copy->second <= 0) {
                    std::printf(" %11s |", "-");
                } else {
                    const double ratio = mine->second / copy->second;
                    std::printf(ratio < 0.1 ? " %11.4f |" : " %11.2f |", ratio);
                }
            }
            if (op.target > 0) {
                std::printf(" <= %.0f   |\n", op.target);
            } else {
                std::printf("        |\n");
            }
        }
        std::printf("\nCopy itself (ms):");
        for (const FormatInfo& fi : kFormats) {
            const auto copy = times_.find(std::string("Copy/") + fi.name);
            if (copy != times_.end()) {
                std::printf(" %s %.2f", fi.name, copy->second);
            }
        }
        std::printf("\n");
    }

    void SetRepeated(bool repeated) { repeated_ = repeated; }

  private:
    std::map<std::string, double> times_;
    bool repeated_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize consumes the flags it knows, so look for repetitions first.
    bool repeated = false;
    for (int i = 1; i < argc; ++i) {
        repeated = repeated || (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0 &&
                                std::strcmp(argv[i] + 24, "1") != 0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Formats outermost, so that each image is made once and every operation on it, the copy
    // included, runs back to back.
    for (const FormatInfo& fi : kFormats) {
        for (const Operation& op : kOperations) {
            const PixelFormat format = fi.format;
            const Body body = op.body;
            benchmark::RegisterBenchmark(
                (std::string(op.name) + "/" + fi.name).c_str(),
                [format, body](benchmark::State& state) { body(state, FixtureFor(format)); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    RatioReporter reporter;
    reporter.SetRepeated(repeated);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
