// The tone engine on a 24-megapixel image in every accepted format, side by side with the floor:
// a plain copy of the same pixel buffer into a fresh buffer from the same allocator, timed next
// to each operation in every iteration. After the run a table gives each operation as a ratio
// to that copy (medians when repeated).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/ApplyCurve.h"
#include "engine/Curves.h"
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
constexpr benchmark::IterationCount kIterations = 12;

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

// One call of each operation; the timing loop is shared by all of them.
using Body = void (*)(Fixture&);

void Copy(Fixture& f) {
    const std::size_t bytes = static_cast<std::size_t>(f.bmp.Stride()) * f.bmp.Height();
    Tq::Raster::PixelBuffer buffer(bytes);
    std::memcpy(buffer.data(), f.bmp.Bits(), bytes);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

void MakeIntensityImage(Fixture& f) {
    Range range;
    auto intensity = ToneEngine::MakeIntensityImage(f.bmp, range);
    benchmark::DoNotOptimize(intensity.data());
}

void MakeHistogram(Fixture& f) {
    auto histogram = ToneEngine::MakeHistogram(f.intensity);
    benchmark::DoNotOptimize(histogram.data());
}

void IntensityAndHistogram(Fixture& f) {
    Range range;
    auto intensity = ToneEngine::MakeIntensityImage(f.bmp, range);
    auto histogram = ToneEngine::MakeHistogram(intensity);
    benchmark::DoNotOptimize(histogram.data());
}

void AutoGamma(Fixture& f) {
    Range limits;
    benchmark::DoNotOptimize(ToneEngine::AutoGamma(f.intensity, f.histogram, limits));
}

void ApplyEnhanceCurve(Fixture& f) {
    const auto curve =
        Tq::Application::Engine::MakeLumoraCurve(kWidth * kHeight, f.histogram, Range(0, 255));
    Bitmap out = Tq::Application::Engine::ApplyEnhanceCurve(f.bmp, curve);
    benchmark::DoNotOptimize(out.Bits());
}

void Lumora(Fixture& f) {
    Bitmap out = ToneEngine::Lumora(f.bmp, f.histogram, Range(0, 255));
    benchmark::DoNotOptimize(out.Bits());
}

void GammaCorrection(Fixture& f) {
    Bitmap out = ToneEngine::GammaCorrection(f.bmp, f.gamma, f.gammaLimits);
    benchmark::DoNotOptimize(out.Bits());
}

void Mixed(Fixture& f) {
    Bitmap out = ToneEngine::Mixed(f.bmp, f.histogram, Range(0, 255), f.gamma, f.gammaLimits);
    benchmark::DoNotOptimize(out.Bits());
}

// The local method at the window's and the command line's default tiles, with a limit.
void Local(Fixture& f) {
    Bitmap out = ToneEngine::Local(f.bmp, Range(0, 255), {8, 8}, {1.0, 3.0});
    benchmark::DoNotOptimize(out.Bits());
}

// Each iteration runs a copy of the buffer and the operation back to back, and only the
// operation counts as the iteration's time. The counter "ratio" is the operation's time over the
// copy's, summed over the same iterations: on a machine shared with other work, the floor and the
// operation then see the same load. The order alternates, because whichever runs second finds
// the source image still in the cache.
void RunPaired(benchmark::State& state, Fixture& f, Body body) {
    using Clock = std::chrono::steady_clock;
    const auto timed = [&f](Body b) {
        const auto t0 = Clock::now();
        b(f);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    // One untimed round first: the first large allocations after the image was made are slow
    // while the kernel gathers huge pages.
    Copy(f);
    body(f);
    double copyTotal = 0.0;
    double bodyTotal = 0.0;
    bool copyFirst = true;
    for (auto _ : state) {
        double own;
        if (copyFirst) {
            copyTotal += timed(Copy);
            own = timed(body);
        } else {
            own = timed(body);
            copyTotal += timed(Copy);
        }
        copyFirst = !copyFirst;
        bodyTotal += own;
        state.SetIterationTime(own);
    }
    state.counters["ratio"] = copyTotal > 0 ? bodyTotal / copyTotal : 0.0;
    state.counters["copy_ms"] =
        benchmark::Counter(1e3 * copyTotal, benchmark::Counter::kAvgIterations);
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
    {"IntensityAndHistogram", IntensityAndHistogram, 1.5},
    {"AutoGamma", AutoGamma, 0},
    {"ApplyEnhanceCurve", ApplyEnhanceCurve, 2.0},
    {"Lumora", Lumora, 3.0},
    {"GammaCorrection", GammaCorrection, 3.0},
    {"Mixed", Mixed, 3.0},
    {"Local", Local, 0},
};

// Console output as usual, and the paired ratio of each "operation/format" kept (its median
// when repeated) for the table printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const auto ratio = run.counters.find("ratio");
            if ((median || single) && ratio != run.counters.end()) {
                ratios_[run.run_name.function_name] = ratio->second.value;
                const auto copy = run.counters.find("copy_ms");
                if (copy != run.counters.end() && run.iterations > 0) {
                    // Average per iteration, in milliseconds, for both figures.
                    opMs_[run.run_name.function_name] =
                        run.GetAdjustedRealTime() * 1e3 /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
                    copyMs_[run.run_name.function_name] = copy->second.value;
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nTime of each operation over the time of a copy of the same pixel buffer, the two "
            "timed back to back in every iteration%s:\n\n",
            repeated_ ? " (medians of the repetitions)" : "");
        std::printf("| %-22s |", "operation");
        for (const FormatInfo& fi : kFormats) {
            std::printf(" %11s |", fi.name);
        }
        // An indexed pixel is one byte, so its copy is a third of the 24-bit one's: the last
        // column holds the indexed time over the 24-bit copy, the floor of the same picture.
        std::printf(" %11s | target |\n|%s|", "8bpp/24cp", std::string(24, '-').c_str());
        for (std::size_t i = 0; i <= std::size(kFormats); ++i) {
            std::printf("%s|", std::string(13, '-').c_str());
        }
        std::printf("--------|\n");
        for (const Operation& op : kOperations) {
            std::printf("| %-22s |", op.name);
            for (const FormatInfo& fi : kFormats) {
                const auto mine = ratios_.find(std::string(op.name) + "/" + fi.name);
                if (mine == ratios_.end()) {
                    std::printf(" %11s |", "-");
                } else {
                    std::printf(mine->second < 0.1 ? " %11.4f |" : " %11.2f |", mine->second);
                }
            }
            const auto indexed = opMs_.find(std::string(op.name) + "/8bppIndexed");
            const auto copy24 = copyMs_.find(std::string(op.name) + "/24bppRgb");
            if (indexed != opMs_.end() && copy24 != copyMs_.end() && copy24->second > 0) {
                std::printf(" %11.2f |", indexed->second / copy24->second);
            } else {
                std::printf(" %11s |", "-");
            }
            if (op.target > 0) {
                std::printf(" <= %.1f |\n", op.target);
            } else {
                std::printf("        |\n");
            }
        }
    }

    void SetRepeated(bool repeated) { repeated_ = repeated; }

  private:
    std::map<std::string, double> ratios_;
    std::map<std::string, double> opMs_;
    std::map<std::string, double> copyMs_;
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
    // Formats outermost, so that each image is made once.
    for (const FormatInfo& fi : kFormats) {
        for (const Operation& op : kOperations) {
            const PixelFormat format = fi.format;
            const Body body = op.body;
            benchmark::RegisterBenchmark((std::string(op.name) + "/" + fi.name).c_str(),
                                         [format, body](benchmark::State& state) {
                                             RunPaired(state, FixtureFor(format), body);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                // A fixed count: the copy in every iteration is not counted as the iteration's
                // time, so a time-based count would run the copy endlessly next to AutoGamma.
                ->Iterations(kIterations);
        }
    }
    RatioReporter reporter;
    reporter.SetRepeated(repeated);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
