// The budget's admission: a share that grows keeps what it holds while it waits, and loads that
// all wait on one another never deadlock (the last to come goes ahead).

#include "libs/raster/MemoryBudget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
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

struct CgroupCase {
    const char* name;
    const char* self;  // the lines of /proc/self/cgroup
    // Files below the tree's root, and what they hold.
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t expected;  // the total: half of the smallest headroom
};

void PrintTo(const CgroupCase& c, std::ostream* os) {
    *os << c.name;
}

std::string MiB(std::size_t n) {
    return std::to_string(n * kMiB);
}

const CgroupCase kCgroupCases[] = {
    // A slice's limit above the process's own group, which has none.
    {"V2Parent",
     "0::/user.slice/app.scope\n",
     {{"user.slice/memory.max", MiB(400)},
      {"user.slice/memory.current", MiB(100)},
      {"user.slice/app.scope/memory.max", "max"},
      {"user.slice/app.scope/memory.current", MiB(50)}},
     150 * kMiB},
    // The own group's limit is the smaller headroom.
    {"V2OwnSmaller",
     "0::/user.slice/app.scope\n",
     {{"user.slice/memory.max", MiB(400)},
      {"user.slice/memory.current", MiB(100)},
      {"user.slice/app.scope/memory.max", MiB(200)},
      {"user.slice/app.scope/memory.current", MiB(20)}},
     90 * kMiB},
    // Two levels up.
    {"V2Grandparent",
     "0::/a/b/c\n",
     {{"a/memory.max", MiB(300)}, {"a/memory.current", MiB(60)}, {"a/b/memory.max", "max"}},
     120 * kMiB},
    // v1: a container runtime's parent group.
    {"V1Parent",
     "12:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n",
     {{"memory/docker/memory.limit_in_bytes", MiB(300)},
      {"memory/docker/memory.usage_in_bytes", MiB(100)},
      {"memory/docker/abc/memory.limit_in_bytes", "9223372036854771712"},
      {"memory/docker/abc/memory.usage_in_bytes", MiB(10)}},
     100 * kMiB},
    // v1's own account of the ancestors' smallest limit.
    {"V1Hierarchical",
     "4:memory:/job\n",
     {{"memory/job/memory.limit_in_bytes", "9223372036854771712"},
      {"memory/job/memory.usage_in_bytes", MiB(50)},
      {"memory/job/memory.stat", "cache 0\nhierarchical_memory_limit " + MiB(250) + "\nrss 1\n"}},
     100 * kMiB},
};

class CgroupLimitTest : public ::testing::TestWithParam<CgroupCase> {
  protected:
    void TearDown() override { MemoryBudget::SetCgroupFilesForTesting({}, {}); }
};

TEST_P(CgroupLimitTest, TheSmallestLimitOfTheGroupAndItsAncestorsBoundsTheTotal) {
    const CgroupCase& c = GetParam();
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("lumora-cgroup-" + std::to_string(::getpid()) + "-" + c.name);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "sys");
    for (const auto& [file, text] : c.files) {
        std::filesystem::create_directories((root / "sys" / file).parent_path());
        std::ofstream(root / "sys" / file) << text << "\n";
    }
    std::ofstream(root / "self") << c.self;
    MemoryBudget::SetCgroupFilesForTesting((root / "sys").string(), (root / "self").string());
    const std::size_t total = MemoryBudget::DefaultTotal();
    std::filesystem::remove_all(root);
    if (MemoryBudget::UnderAddressLimit()) {
        EXPECT_LE(total, c.expected);
        return;
    }
    EXPECT_EQ(total, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, CgroupLimitTest, ::testing::ValuesIn(kCgroupCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Tq::Raster
