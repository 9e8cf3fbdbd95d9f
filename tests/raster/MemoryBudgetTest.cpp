// The budget's admission: a share that grows keeps what it holds while it waits, and loads that
// all wait on one another never deadlock (the last to come goes ahead).

#include "libs/raster/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace Tq::Raster {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

class MemoryBudgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        total_ = MemoryBudget::Total();
        MemoryBudget::SetTotal(100 * kMiB);
    }
    void TearDown() override { MemoryBudget::SetTotal(total_); }

  private:
    std::size_t total_ = 0;
};

// A load holding its file (30) grows to its image (50) while another holds 60: it waits, and
// its 30 stay counted all the while, so that no other load takes them.
TEST_F(MemoryBudgetTest, AGrowingShareKeepsWhatItHoldsWhileItWaits) {
    const std::size_t before = MemoryBudget::Held();
    MemoryTicket other = MemoryBudget::Reserve(60 * kMiB, true);
    std::atomic<bool> reserved{false};
    std::atomic<bool> grown{false};
    std::thread load([&] {
        MemoryTicket own = MemoryBudget::Reserve(30 * kMiB, true);
        reserved = true;
        MemoryBudget::Grow(own, 50 * kMiB, true);
        grown = true;
        EXPECT_EQ(own.Bytes(), 50 * kMiB);
    });
    while (!reserved) {
        std::this_thread::yield();
    }
    // Give the load the chance to wait; whatever it has reached, its 30 are held.
    for (int i = 0; i < 50 && !grown; ++i) {
        EXPECT_EQ(MemoryBudget::Held() - before, 90 * kMiB);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(grown) << "grew past the total while another share was held";
    other = MemoryTicket();
    load.join();
    EXPECT_TRUE(grown);
    EXPECT_EQ(MemoryBudget::Held(), before);
}

// Several loads that each hold their file and then all need more than is left: each waits on
// the others until every one waits, and then one goes ahead; all end.
TEST_F(MemoryBudgetTest, LoadsThatAllWaitOnEachOtherAllEnd) {
    constexpr int kLoads = 4;
    std::atomic<int> reserved{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> loads;
    for (int i = 0; i < kLoads; ++i) {
        loads.emplace_back([&] {
            MemoryTicket own = MemoryBudget::Reserve(20 * kMiB, true);
            ++reserved;
            while (reserved < kLoads) {
                std::this_thread::yield();
            }
            MemoryBudget::Grow(own, 70 * kMiB, true);
            ++ended;
        });
    }
    for (std::thread& load : loads) {
        load.join();
    }
    EXPECT_EQ(ended, kLoads);
}

}  // namespace
}  // namespace Tq::Raster
