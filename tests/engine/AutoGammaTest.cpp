#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/ToneEngine.h"

namespace {

using Tq::Application::Histogram;
using Tq::Application::ToneEngine;
using Tq::Common::Range;

struct AutoGammaCase {
    std::string name;
    std::vector<std::pair<int, int>> bins;  // (intensity, count)
    Range domain;
    double gamma;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const AutoGammaCase& c, std::ostream* os) { *os << c.name; }
};

class AutoGammaEstimate : public ::testing::TestWithParam<AutoGammaCase> {};

// The intensity image is built from the bins, and the histogram counted from it, as callers do.
TEST_P(AutoGammaEstimate, DomainAndGamma) {
    const AutoGammaCase& c = GetParam();
    std::vector<uint8_t> intensity;
    for (const auto& [value, count] : c.bins) {
        intensity.insert(intensity.end(), static_cast<std::size_t>(count),
                         static_cast<uint8_t>(value));
    }
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    Range limits(-999, -999);
    const double gamma = ToneEngine::AutoGamma(intensity, histogram, limits);
    EXPECT_EQ(limits, c.domain);
    EXPECT_EQ(gamma, c.gamma);
}

std::vector<std::pair<int, int>> Even(int perBin) {
    std::vector<std::pair<int, int>> bins;
    for (int i = 0; i < 256; ++i) {
        bins.emplace_back(i, perBin);
    }
    return bins;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoGammaEstimate,
    ::testing::Values(
        AutoGammaCase{"EqualHalvesRatio1", {{10, 500}, {200, 500}}, Range(10, 200), 1.7},
        AutoGammaCase{"Ratio4", {{20, 800}, {100, 200}}, Range(20, 100), 2.3},
        AutoGammaCase{"Ratio9", {{20, 600}, {40, 300}, {200, 100}}, Range(20, 200), 3.3},
        AutoGammaCase{"EvenSpread", Even(4), Range(12, 243), 1.7},
        AutoGammaCase{"BothEndsEqualStepDown", {{10, 970}, {200, 30}}, Range(9, 10), 1.5},
        AutoGammaCase{"BothEndsAtTop", {{0, 30}, {255, 970}}, Range(254, 255), 1.5},
        // 99 below the low end and 95 above the high end; masses 1720 and 86 (ratio 20):
        // 5.5 before the clamp.
        AutoGammaCase{
            "Ratio20ClampedTo5", {{0, 99}, {50, 1720}, {150, 86}, {255, 95}}, Range(50, 150), 5.0},
        // Upper mass 0. More than 95 % black: both ends 0, domain (1, 2), masses are the counts
        // of 1 and 2.
        AutoGammaCase{"DarkUpperMassZeroLowerMassPositive", {{0, 960}, {1, 40}}, Range(1, 2), 5.0},
        AutoGammaCase{"AllBlackBothMassesZero", {{0, 1000}}, Range(1, 2), 1.5},
        AutoGammaCase{"DarkOnlyUpperMass", {{0, 960}, {2, 40}}, Range(1, 2), 1.5},
        AutoGammaCase{"ZeroAndOneOnly", {{0, 500}, {1, 500}}, Range(1, 2), 5.0}),
    [](const auto& p) { return p.param.name; });

TEST(AutoGamma, OnlyTheLengthOfTheIntensityImageCounts) {
    Histogram histogram(256, 0);
    histogram[10] = 500;
    histogram[200] = 500;
    Range a, b;
    const double fromZeros = ToneEngine::AutoGamma(std::vector<uint8_t>(1000, 0), histogram, a);
    const double fromOnes = ToneEngine::AutoGamma(std::vector<uint8_t>(1000, 77), histogram, b);
    EXPECT_EQ(fromZeros, 1.7);
    EXPECT_EQ(fromOnes, 1.7);
    EXPECT_EQ(a, b);
}

// Inputs that no caller passes still give a domain within 1..255 and a gamma within its bound,
// and never read beyond the histogram.
TEST(AutoGamma, MismatchedInputsStayWithinBounds) {
    struct Case {
        std::string name;
        std::size_t length;
        Histogram histogram;
        Range domain;
    };
    const std::vector<Case> cases = {
        {"EmptyImageEmptyHistogram", 0, {}, Range(254, 255)},
        {"HistogramAllZero", 100, Histogram(256, 0), Range(254, 255)},
        {"ShortHistogram", 10, Histogram(10, 1), Range(1, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Range limits;
        const double gamma =
            ToneEngine::AutoGamma(std::vector<uint8_t>(c.length, 0), c.histogram, limits);
        EXPECT_EQ(limits, c.domain);
        EXPECT_GE(gamma, 0.7);
        EXPECT_LE(gamma, 5.0);
    }
}

TEST(AutoGamma, RandomHistogramsGiveValidDomainAndGamma) {
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> intensity(static_cast<std::size_t>(1 + round * 7));
        // Clustered values: few distinct intensities make equal ends and empty halves likely.
        std::uniform_int_distribution<int> centre(0, 255);
        const int a = centre(rng);
        const int b = centre(rng);
        std::uniform_int_distribution<int> pick(0, 9);
        for (auto& v : intensity) {
            v = static_cast<uint8_t>(pick(rng) < 8 ? a : b);
        }
        Range limits;
        const double gamma =
            ToneEngine::AutoGamma(intensity, ToneEngine::MakeHistogram(intensity), limits);
        ASSERT_GE(limits.Lower(), 1);
        ASSERT_LT(limits.Lower(), limits.Upper());
        ASSERT_LE(limits.Upper(), 255);
        ASSERT_FALSE(std::isnan(gamma));
        ASSERT_GE(gamma, 1.5);
        ASSERT_LE(gamma, 5.0);
        ASSERT_EQ(std::round(gamma * 10.0) / 10.0, gamma);  // one decimal place
    }
}

}  // namespace
