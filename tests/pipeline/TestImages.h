/*
 * Builds the inputs, expected results and scratch space that tests compare real runs against.
 * Images come from a seeded generator or a single level, so the same arguments give the same
 * pixels wherever one standard library is used. The reference enhancement takes such an image
 * through intensity, histogram, target range and gamma to one engine call, and keeps no state
 * between calls. Scratch files live under a folder object that owns them until its scope ends, and
 * the folder helpers turn what is on disk into sorted values that compare with ==.
 */
#pragma once

// Small helpers shared by the pipeline and command-line tests: images built in the test, a
// reference enhancement that calls the engine directly, and scratch folders.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "config/EnhanceConfig.h"
#include "engine/ApplyCurve.h"
#include "engine/AutoCorrection.h"
#include "engine/ToneEngine.h"
#include "libs/raster/Bitmap.h"
#include "tests/support/PixelCompare.h"

namespace LumoraTest {

namespace fs = std::filesystem;
using Tq::Application::EnhanceConfig;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::ToneEngine;
using Tq::Common::Range;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;
using Tq::Test::SamePixels;

// Colour noise whose channels lie in [lo, hi], so that "keep" and "full" ranges differ.
// Width 37 gives padded rows in every format.
inline Bitmap MakeNoiseImage(uint32_t seed, uint8_t lo = 30, uint8_t hi = 200, int32_t width = 37,
                             int32_t height = 23,
                             PixelFormat format = PixelFormat::Format24bppRgb) {
    Bitmap bmp(width, height, format);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(lo, hi);
    const int bytesPerPixel = Tq::Raster::BitsPerPixel(format) / 8;
    for (int32_t y = 0; y < height; ++y) {
        // Widening y before the multiplication keeps the row offset out of 32-bit arithmetic. Only
        // width * bytesPerPixel bytes of a row get noise, 111 for 37 pixels of 24 bits; padding up
        // to the stride is left as allocated.
        uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < width * bytesPerPixel; ++x) {
            row[x] = static_cast<uint8_t>(value(random));
        }
        // The noise loop also filled the fourth byte of each pixel, so it is set to 255
        // afterwards.
        if (format == PixelFormat::Format32bppRgb || format == PixelFormat::Format32bppArgb) {
            for (int32_t x = 0; x < width; ++x) {
                row[x * 4 + 3] = 255;
            }
        }
    }
    // A grey ramp makes each index its own level: 128 becomes 0xFF808080. The noise bounds
    // therefore hold for the displayed colours too.
    if (format == PixelFormat::Format8bppIndexed) {
        std::vector<uint32_t> ramp(256);
        for (uint32_t i = 0; i < 256; ++i) {
            ramp[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
        }
        bmp.SetPalette(std::move(ramp));
    }
    return bmp;
}

inline Bitmap MakeConstantImage(uint8_t level, int32_t width = 16, int32_t height = 16) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        std::fill(row, row + width * 3, level);
    }
    return bmp;
}

// The enhancement of one image as the batch defines it, spelled out with direct engine calls.
inline Bitmap EnhanceByEngine(const Bitmap& bmp, const EnhanceConfig& config) {
    Range intensityRange;
    const auto intensity = ToneEngine::MakeIntensityImage(bmp, intensityRange);
    const auto histogram = ToneEngine::MakeHistogram(intensity);
    // The image's own range stays the target unless the configuration asks for the full or a
    // manual one.
    Range target = intensityRange;
    if (config.IntensityOutputMethod() == IntensityOutputType::outputFullRange) {
        target = Range{0, 255};
    } else if (config.IntensityOutputMethod() == IntensityOutputType::manualRange) {
        target = config.Limits();
    }
    double gamma = config.Gamma();
    Range domain = config.GammaLimits();
    // This must come before the switch, as both gammaCorrection and mixed take the resulting
    // gamma.
    if (config.IsAutoGamma()) {
        gamma = ToneEngine::AutoGamma(intensity, histogram, domain);
    }
    const Tq::Application::CurveShape shape = Tq::Application::ShapeOf(config);
    switch (config.LumoraMethod()) {
        case LumoraMethodType::lumora:
            return ToneEngine::Lumora(bmp, histogram, target, shape);
        case LumoraMethodType::gammaCorrection:
            return ToneEngine::GammaCorrection(bmp, gamma, domain, shape);
        case LumoraMethodType::mixed:
            return ToneEngine::Mixed(bmp, histogram, target, gamma, domain, shape);
        case LumoraMethodType::local:
            return ToneEngine::Local(bmp, target, config.Tiles(), shape);
        // The automatic method uses neither target nor gamma; its curve and common black come from
        // the same histogram and shape.
        case LumoraMethodType::automatic:
            return Tq::Application::Engine::ApplyEnhanceCurve(
                bmp, Tq::Application::Engine::MakeAutoCurve(histogram, shape),
                Tq::Application::Engine::AutoCommonBlack(histogram, shape));
    }
    // Reached only when the value matches no case. ADD_FAILURE is used because gtest's fatal
    // assertions need a function returning void.
    ADD_FAILURE() << "EnhanceByEngine: unknown method";
    return {};
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "lumora-test-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs a writable string, and path_ is set
        // only once the folder exists.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing contents. The parent folder must already exist, and the file is closed on
// return, so it can be read at once.
inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Names, kinds, sizes, modification times and contents of everything directly in a folder:
// equal before and after a run means the run left the folder alone.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ostringstream state;
        // symlink_status does not follow links, so a link is recorded by its own target text, even
        // if that target is gone.
        const auto status = entry.symlink_status();
        state << static_cast<int>(status.type()) << ' ';
        if (fs::is_regular_file(status)) {
            // The time exposes a file rewritten with identical bytes. A subfolder contributes only
            // its type, since nothing below it is visited.
            state << fs::last_write_time(entry.path()).time_since_epoch().count() << ' '
                  << ReadFile(entry.path());
        } else if (fs::is_symlink(status)) {
            state << fs::read_symlink(entry.path()).string();
        }
        snapshot[entry.path().filename().string()] = state.str();
    }
    return snapshot;
}

// Every name directly in a folder, sorted.
inline std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace LumoraTest
