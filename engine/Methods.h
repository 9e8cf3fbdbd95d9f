#pragma once

// The enhancement methods as one table, and one enhancement resolved for one photo. The batch,
// the window (its runs, live preview and 16-bit save) and lumora-batch all find a method here
// and run it through the functions below, so that a method is written once: its curve and its
// row. ToneEngine's operations stay the public form of the original three.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/EnhanceConfig.h"
#include "engine/ApplyCurve.h"
#include "engine/ToneEngine.h"

namespace Tq::Application {

// One enhancement as it runs on one photo: the method and every value it is run with.
struct Enhancement {
    LumoraMethodType method = LumoraMethodType::lumora;
    Range target{0, 255};  // what the equalisation spreads the intensities into
    double gamma = 1.2;
    Range gammaLimits{0, 255};
    CurveShape shape;
    TileGrid tiles;
};

// The settings a method reads besides the strength, as bits.
enum MethodSetting : uint32_t {
    takesTarget = 1u << 0,         // the output range
    takesGamma = 1u << 1,          // gamma and its domain, automatic or not
    takesContrastLimit = 1u << 2,  // the equalisation's limit
    takesTiles = 1u << 3,
};

// The curve of a method from the photo's histogram, counted over `pixelCount` pixels.
using CurveMaker = EnhanceCurve (*)(const Enhancement& e, std::span<const int32_t> histogram,
                                    int32_t pixelCount);
// The black in 8-bit levels taken off all three colour bytes before a curve method's scale
// (Engine::ApplyEnhanceCurve), from the same histogram.
using BlackMaker = double (*)(const Enhancement& e, std::span<const int32_t> histogram);

struct MethodRow {
    LumoraMethodType method;
    std::string_view name;  // lumora-batch's --method value
    const char* caption;    // the window's name of the method, in English (the window translates)
    uint32_t settings;      // MethodSetting bits
    // Null for the method applied tile by tile (Engine::CurveApplication's local form).
    CurveMaker curve;
    // Null for a method that takes no common black off (all but the automatic correction).
    BlackMaker black = nullptr;

    bool Takes(MethodSetting s) const { return (settings & s) != 0; }
    bool IsLocal() const { return curve == nullptr; }
};

// Every method, in the order the command line and the window list them.
std::span<const MethodRow> Methods();
// The row of `name` (as --method spells it), or null.
const MethodRow* FindMethod(std::string_view name);
// The row of `method`; throws TqException "Unknown enhancement method N." for a value without
// one, which neither front end makes.
const MethodRow& MethodOf(LumoraMethodType method);

// What the analysis of a photo found, as the methods read it.
struct PhotoAnalysis {
    Range intensityRange;
    std::span<const int32_t> histogram;
    std::size_t pixelCount = 0;
};

// The enhancement `config` asks for on the analysed photo: the output range from the output
// type, gamma and its domain estimated anew when automatic (the config's gamma is then not
// read). Values a method does not take are left at their defaults, and their settings are
// neither read nor checked. Throws TqException for an unknown method or output type.
Enhancement Resolve(const EnhanceConfig& config, const PhotoAnalysis& analysis);

// The curve of a curve method; empty for the local method.
EnhanceCurve CurveOf(const Enhancement& e, std::span<const int32_t> histogram, int32_t pixelCount);
// The common black of a curve method (0 for the methods that take none).
double CommonBlackOf(const Enhancement& e, std::span<const int32_t> histogram);

// `e` made ready on bmp's own 8-bit pixels, every error raised before any byte is written; the
// curve is made from `histogram`, counted over bmp's pixels.
Engine::CurveApplication Prepare(Bitmap& bmp, const Enhancement& e,
                                 std::span<const int32_t> histogram);
// `e` on a copy of `image`, the curve made from `histogram` counted over `pixelCount` pixels
// (those of a larger photo that `image` is a small copy of); the local method counts its tiles
// on `image` itself. Fails as ToneEngine's operations do.
Bitmap Apply(const Bitmap& image, const Enhancement& e, std::span<const int32_t> histogram,
             int32_t pixelCount);
// The same with `histogram` counted over the pixels of `image`.
Bitmap Apply(const Bitmap& image, const Enhancement& e, std::span<const int32_t> histogram);
// `e` on a 16-bit image in place (engine/HighDepth.h): `intensity` is its 8-bit intensity image
// and `histogram` that image's histogram.
void ApplyHighDepth(Bitmap& bmp, const Enhancement& e, std::span<const uint8_t> intensity,
                    std::span<const int32_t> histogram);

}  // namespace Tq::Application
