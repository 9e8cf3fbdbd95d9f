/*
 * Checks the word-wise histogram against a count made one byte at a time, on an empty array, on
 * seeded random arrays and on long runs of one value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/ToneEngine.h"

namespace {

using Tq::Application::Histogram;
using Tq::Application::ToneEngine;

Histogram CountPlainly(const std::vector<uint8_t>& bytes) {
    Histogram h(256, 0);
    for (uint8_t v : bytes) {
        ++h[v];
    }
    return h;
}

TEST(MakeHistogram, EmptyArrayGives256Zeros) {
    EXPECT_EQ(ToneEngine::MakeHistogram({}), Histogram(256, 0));
}

// Lengths around multiples of four cover the tail that the word-wise loop leaves over.
TEST(MakeHistogram, MatchesPlainCountForAnyLength) {
    // The fixed seed repeats the same bytes from run to run with a given standard library, so a
    // failing length can be reproduced.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length :
         {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1000u, 1001u, 1002u, 1003u, 65537u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(length);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(byte(rng));
        }
        EXPECT_EQ(ToneEngine::MakeHistogram(bytes), CountPlainly(bytes));
    }
}

TEST(MakeHistogram, LongRunsOfOneValue) {
    for (uint8_t value : {uint8_t{0}, uint8_t{128}, uint8_t{255}}) {
        const std::vector<uint8_t> bytes(4099, value);
        Histogram expected(256, 0);
        // 4099 is 4 * 1024 + 3, so the run fills whole words and leaves a tail of three bytes;
        // both parts must land in the one bin.
        expected[value] = 4099;
        EXPECT_EQ(ToneEngine::MakeHistogram(bytes), expected);
    }
}

}  // namespace
