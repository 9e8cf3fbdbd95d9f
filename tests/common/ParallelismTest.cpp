#include "libs/common/Parallelism.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Tq::Common::RowBands;
using Tq::Common::SplitRows;

using Tq::Common::ImagePool;
using Tq::Common::ImageShare;
using Tq::Common::ThreadsPerImage;
using Tq::Common::UseShare;

class ParallelismTest : public ::testing::Test {};

// A share holds on the thread that uses it, comes back undone when its guard ends, and a change
// made from another thread (a runner giving the cores of a worker that is done) is seen at once.
TEST_F(ParallelismTest, AShareHoldsOnItsOwnThreadOnly) {
    const int32_t cores = Tq::Common::AvailableCores();
    EXPECT_EQ(ThreadsPerImage(), cores);
    ImageShare outer(3);
    {
        const UseShare use(outer);
        EXPECT_EQ(ThreadsPerImage(), 3);
        int32_t elsewhere = -1;
        std::thread([&] { elsewhere = ThreadsPerImage(); }).join();
        EXPECT_EQ(elsewhere, cores);
        std::thread([&] { outer.Set(5); }).join();
        EXPECT_EQ(ThreadsPerImage(), 5);
        {
            const ImageShare inner(0);
            const UseShare nested(inner);
            EXPECT_EQ(ThreadsPerImage(), cores);
        }
        EXPECT_EQ(ThreadsPerImage(), 5);
    }
    EXPECT_EQ(ThreadsPerImage(), cores);
}

// Every index runs once, each participant on its own slot below the threads asked for, the
// first error comes back after all; a Run inside a Run's task and a Run while every pool thread
// is held elsewhere still end (the caller does the work itself), and a task beside the caller
// runs with the caller's share.
TEST_F(ParallelismTest, PoolRunsEveryIndexOnceEvenWhenItsThreadsAreAllBusy) {
    ImagePool& pool = ImagePool::Shared();
    ASSERT_GE(pool.Threads(), 1);
    const auto check = [&pool](int32_t count, int32_t threads) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::atomic<int32_t> badSlots{0};
        std::atomic<int32_t> nested{0};
        pool.Run(count, threads, [&](int32_t i, int32_t slot) {
            ++runs[static_cast<std::size_t>(i)];
            badSlots += slot < 0 || slot >= std::max(threads, 1) ? 1 : 0;
            pool.Run(3, 2, [&](int32_t, int32_t) { ++nested; });
        });
        for (const auto& r : runs) {
            EXPECT_EQ(r.load(), 1) << count << " on " << threads;
        }
        EXPECT_EQ(badSlots.load(), 0);
        EXPECT_EQ(nested.load(), 3 * count);
    };
    for (const auto& [count, threads] :
         {std::pair{0, 4}, std::pair{1, 4}, std::pair{7, 1}, std::pair{40, 3}, std::pair{64, 64}}) {
        check(count, threads);
    }

    // Every pool thread held until released: the work runs on the caller alone, and a task
    // beside it that never started is claimed back and never runs.
    std::mutex mutex;
    std::condition_variable changed;
    int32_t holding = 0;
    bool release = false;
    {
        ImagePool::Beside hold(pool, pool.Threads(), [&](int32_t) {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding == pool.Threads(); });
        }
        check(20, 8);
        std::atomic<bool> ran{false};
        ImagePool::Beside late(pool, 1, [&](int32_t) { ran = true; });
        EXPECT_TRUE(late.ClaimIfNoneStarted());
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        hold.Finish();
        late.Finish();
        EXPECT_FALSE(ran.load());
    }

    // A task that started is not claimed back; Finish waits for it; it sees the caller's share.
    const ImageShare share(7);
    const UseShare use(share);
    std::atomic<int32_t> seen{0};
    std::atomic<bool> started{false};
    ImagePool::Beside beside(pool, 1, [&](int32_t) {
        started = true;
        seen = ThreadsPerImage();
    });
    while (!started) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(beside.ClaimIfNoneStarted());
    beside.Finish();
    EXPECT_EQ(seen.load(), 7);
}

// Small images stay whole: a band is never below the smallest worth a thread, nor empty.
TEST_F(ParallelismTest, BandsCoverTheRowsAndAreNeverTooSmall) {
    const ImageShare share(8);
    const UseShare use(share);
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
    const ImageShare share(4);
    const UseShare use(share);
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

namespace {

TEST(CpuQuotaTest, CpuMaxTextGivesWholeCoresRoundedUp) {
    // 0 means no limit. 150000 of 100000 is 1.5 cores and gives 2; 50000 is half a core and gives
    // 1. Text that doesn't fit the form, such as an exponent, a double space or a zero period,
    // also counts as no limit.
    const std::pair<const char*, int32_t> cases[] = {
        {"max 100000\n", 0},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"50000 100000\n", 1},
        {"100000 100000", 1},
        {"6400000 100000\n", 64},
        {"", 0},
        {"max", 0},
        {"-1 100000", 0},
        {"200000 0", 0},
        {"2e5 100000", 0},
        {"200000  100000", 0},
    };
    for (const auto& [text, cores] : cases) {
        EXPECT_EQ(Tq::Common::CoresFromCpuMax(text), cores) << text;
    }
}

// The quota is read from a fake hierarchy: the tightest limit on the way up counts, cgroup v1's
// pair of files as well as v2's cpu.max, and a missing file means no limit.
TEST(CpuQuotaTest, TheTightestQuotaOnTheWayToTheRoot) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "lumora-cgroup-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern, so root may be built only after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    // Creates missing parent folders and replaces an existing file, which lets the steps below
    // change one limit at a time.
    auto write = [&root](const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    };
    const std::string self = (root / "self").string();

    write("self", "0::/machine/job\n");
    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), self), 0) << "no cpu.max at all";
    write("machine/job/cpu.max", "max 100000\n");
    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), self), 0);
    // The job itself has no limit, so its parent's 2.5 cores count, rounded up to 3. The root's
    // single core, written next, is tighter and wins.
    write("machine/cpu.max", "250000 100000\n");
    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), self), 3);
    write("cpu.max", "100000 100000\n");
    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), self), 1);

    // cgroup v1: the cpu controller's own folder; memory lines are no concern.
    write("self", "5:memory:/job\n3:cpu,cpuacct:/job\n");
    write("cpu,cpuacct/job/cpu.cfs_quota_us", "400000\n");
    write("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    write("memory/job/cpu.cfs_quota_us", "100000\n");
    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), self), 4);
    // In cgroup v1 a quota of -1 means no limit.
    write("cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), self), 0);

    EXPECT_EQ(Tq::Common::CgroupCpuQuota(root.string(), (root / "missing").string()), 0);
    fs::remove_all(root);
}

TEST(CpuQuotaTest, AvailableCoresNeverExceedTheAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_GE(Tq::Common::AvailableCores(), 1);
    // An upper bound and not an equality, because a CPU quota can bring the number below the
    // affinity count.
    EXPECT_LE(Tq::Common::AvailableCores(), CPU_COUNT(&set));
}

}  // namespace
