#include "engine/AutoCorrection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "engine/Curves.h"

namespace Tq::Application::Engine {

namespace {

// The parameters of the correction, each with its reason. They were chosen on the restoration
// benchmark (bench/quality/restore.py) and checked on photos and spoilt forms it was not tuned
// on.
struct Tuning {
    Tuning() = delete;
    // The black is read where this share of the pixels is darker, the white where this share is
    // brighter: few enough to clip no detail of the photo, enough that a handful of dead or hot
    // pixels do not decide it.
    static constexpr double blackShare = 0.001;
    static constexpr double whiteShare = 0.001;
    // Sensor noise spreads the brightest pixels above their true level, by about the square root
    // of the level (shot noise); the white is read that much lower.
    static constexpr double whiteNoise = 0.07;
    // A change of fewer stops than about this is left mostly undone, so that a photo that is
    // already well exposed stays as it is: the gain's stops s become s^3 / (s^2 + r^2).
    static constexpr double restraintStops = 0.2;
    // Lifting a photo lifts its noise floor with it: the black rises with the gain, so that the
    // darkest tones stay black instead of turning into grain (linear light, per stop of gain;
    // over the first stop it grows from nothing).
    static constexpr double noiseBlack = 0.003;
    static constexpr double noiseBlackPerStop = 0.002;
    // Overexposure shows as a pile of clipped highlights: from this share of the pixels at the
    // top level to the next, the photo is taken down by up to maxDarkenStops. Clipped detail
    // cannot come back, so the correction stays modest, and an overexposed photo has no veil.
    static constexpr double clippedFrom = 0.10;
    static constexpr double clippedFull = 0.30;
    static constexpr double maxDarkenStops = 0.5;
    // A black above this (linear) is a veil over the whole scene, such as haze: part of it is
    // taken off all three colour bytes alike, which gives back the colour the veil washed out
    // and keeps the hue angle. Below it the black is the scene's own and only the brightest
    // channel's curve moves it.
    static constexpr double sceneBlack = 0.05;
    static constexpr double veilShare = 0.6;
    // A scene that is pale by nature (a bright, low-contrast photo) holds a black above the
    // scene's own too: its colours are not made more than this much stronger.
    static constexpr double maxColourGain = 1.4;
    // Above this linear value the shoulder rolls the highlights off towards white.
    static constexpr double shoulder = 0.75;
};

double ToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double ToSrgb(double y) {
    y = std::clamp(y, 0.0, 1.0);
    return y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
}

std::array<double, 256> LinearLevels() {
    std::array<double, 256> levels{};
    for (std::size_t v = 0; v < levels.size(); ++v) {
        levels[v] = ToLinear(static_cast<double>(v) / 255.0);
    }
    return levels;
}

// The first level at which the running count reaches `share` of the total.
std::size_t LevelAtShare(const std::array<double, 256>& running, double total, double share) {
    for (std::size_t v = 0; v < running.size(); ++v) {
        if (running[v] >= share * total) {
            return v;
        }
    }
    return running.size() - 1;
}

}  // namespace

AutoDecision DecideAutoCorrection(std::span<const int32_t> histogram) {
    std::array<double, 256> running{};
    double total = 0.0;
    for (std::size_t v = 0; v < running.size(); ++v) {
        total += v < histogram.size() ? std::max(0.0, static_cast<double>(histogram[v])) : 0.0;
        running[v] = total;
    }
    if (total <= 0.0) {
        return {};
    }
    static const std::array<double, 256> linear = LinearLevels();
    const double low = linear[LevelAtShare(running, total, Tuning::blackShare)];
    double high = linear[LevelAtShare(running, total, 1.0 - Tuning::whiteShare)];
    high = std::max(high - Tuning::whiteNoise * std::sqrt(high), low + 1e-4);

    // The gain that brings the white of what lies above the black to white, held back where it
    // is small.
    double stops = std::max(0.0, std::log2(1.0 / (high - low)));
    const double r = Tuning::restraintStops;
    stops = stops * stops * stops / (stops * stops + r * r);

    AutoDecision decision;
    const double clipped = (total - running[254]) / total;
    if (clipped > Tuning::clippedFrom || stops <= 0.01) {
        const double t = std::clamp(
            (clipped - Tuning::clippedFrom) / (Tuning::clippedFull - Tuning::clippedFrom), 0.0,
            1.0);
        decision.stops = -Tuning::maxDarkenStops * t;
        decision.black = t > 0.0 ? 0.0 : low;
    } else {
        decision.stops = stops;
        // No gain, no lifted noise: the rise fades in over the first stop.
        decision.black =
            low + (Tuning::noiseBlack + Tuning::noiseBlackPerStop * stops) * std::min(1.0, stops);
    }
    if (decision.stops >= 0.0 && low > Tuning::sceneBlack) {
        // Taking b off the colour bytes of a pixel of intensity m scales their differences by
        // m / (m - b) beside the curve's own scale: at the median pixel at most maxColourGain.
        const auto median = static_cast<double>(LevelAtShare(running, total, 0.5));
        decision.commonBlack =
            std::min(Tuning::veilShare * 255.0 * ToSrgb(low - Tuning::sceneBlack),
                     median * (1.0 - 1.0 / Tuning::maxColourGain));
    }
    return decision;
}

EnhanceCurve MakeAutoCurve(std::span<const int32_t> histogram, CurveShape shape) {
    const AutoDecision decision = DecideAutoCorrection(histogram);
    const double gain = std::exp2(decision.stops);
    const double s = Tuning::shoulder;
    // Where the brightest level lands before the shoulder: above white, the stretch from the
    // shoulder to it is pressed into the stretch from the shoulder to white, its slope kept
    // where it starts.
    const double top = (1.0 - decision.black) * gain;
    const double reach = (top - s) / (1.0 - s);
    EnhanceCurve curve(256);
    for (std::size_t v = 0; v < curve.size(); ++v) {
        double y =
            std::max(0.0, (ToLinear(static_cast<double>(v) / 255.0) - decision.black) * gain);
        if (top > 1.0 && y > s) {
            const double u = std::clamp((y - s) / (top - s), 0.0, 1.0);
            y = s + (1.0 - s) * (1.0 - std::pow(1.0 - u, reach));
        }
        curve[v] = ToSrgb(y) * 255.0;
    }
    ApplyStrength(curve, shape.strength);
    return curve;
}

double AutoCommonBlack(std::span<const int32_t> histogram, CurveShape shape) {
    return DecideAutoCorrection(histogram).commonBlack * std::clamp(shape.strength, 0.0, 1.0);
}

}  // namespace Tq::Application::Engine
