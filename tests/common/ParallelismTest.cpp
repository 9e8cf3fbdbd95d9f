#include "libs/common/Parallelism.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Tq::Common::RowBands;
using Tq::Common::SplitRows;

class ParallelismTest : public ::testing::Test {
  protected:
    void TearDown() override { Tq::Common::SetThreadsPerImage(0); }
};

TEST_F(ParallelismTest, DefaultIsEveryCoreAndZeroRestoresIt) {
    EXPECT_EQ(Tq::Common::ThreadsPerImage(), Tq::Common::AvailableCores());
    Tq::Common::SetThreadsPerImage(3);
    EXPECT_EQ(Tq::Common::ThreadsPerImage(), 3);
    Tq::Common::SetThreadsPerImage(0);
    EXPECT_EQ(Tq::Common::ThreadsPerImage(), Tq::Common::AvailableCores());
}

// Small images stay whole: a band is never below the smallest worth a thread, nor empty.
TEST_F(ParallelismTest, BandsCoverTheRowsAndAreNeverTooSmall) {
    Tq::Common::SetThreadsPerImage(8);
    struct Case {
        int32_t height;
        int64_t rowBytes;
        int32_t bands;
    };
    const Case cases[] = {
        {0, 4096, 1},    {1, 4096, 1},      {100, 4096, 1},           {1000, 4096, 3},
        {3, 1 << 22, 3}, {100000, 3000, 8}, {7, int64_t{1} << 30, 7},
    };
    for (const Case& c : cases) {
        const RowBands bands = SplitRows(c.height, c.rowBytes);
        EXPECT_EQ(bands.count, c.bands) << c.height << " rows of " << c.rowBytes;
        EXPECT_EQ(bands.Begin(0), 0);
        EXPECT_EQ(bands.End(bands.count - 1), c.height);
        for (int32_t k = 0; k < bands.count; ++k) {
            EXPECT_EQ(bands.End(k), k + 1 < bands.count ? bands.Begin(k + 1) : c.height);
            EXPECT_TRUE(c.height == 0 || bands.End(k) > bands.Begin(k));
        }
    }
}

TEST_F(ParallelismTest, EveryBandRunsOnceAndTheFirstErrorComesBackAfterAll) {
    Tq::Common::SetThreadsPerImage(4);
    const RowBands bands = SplitRows(400, int64_t{1} << 20);
    ASSERT_EQ(bands.count, 4);
    std::vector<std::atomic<int>> rows(400);
    std::atomic<int> finished{0};
    const auto run = [&] {
        Tq::Common::RunBands(bands, [&](int32_t band, int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                ++rows[static_cast<std::size_t>(y)];
            }
            if (band == 2) {
                throw std::runtime_error("band 2 failed");
            }
            ++finished;
        });
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(finished.load(), 3);  // the others ran to their end before the error came back
    for (const auto& count : rows) {
        EXPECT_EQ(count.load(), 1);
    }
}

}  // namespace
