/*
 * Tests how an image's rows are split into bands and run on threads, and how many cores the
 * process may use. The thread count is shared by the whole process: SetThreadsPerImage changes it,
 * and SplitRows uses it to make the RowBands that RunBands then runs. The quota tests call the
 * parser and the cgroup lookup directly on made-up text and a temporary folder tree, so the
 * machine's own limits don't affect them.
 */
#include "libs/common/Parallelism.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Tq::Common::RowBands;
using Tq::Common::SplitRows;

class ParallelismTest : public ::testing::Test {
  protected:
    // Runs even after a failed ASSERT. Without it a count set by one test would carry over into
    // the next, and the default test expects to start from the number of available cores.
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
    // With 8 threads allowed, 1000 rows of 4096 bytes give 3 bands, as four would hold only
    // 1,024,000 bytes each. Three rows of 4 MiB stop at 3 because a band needs a row, and 100000
    // rows stop at the 8 threads. Seven rows of 1 GiB exceed 32 bits in total, and no rows at all
    // still give one empty band.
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
            // Each band ends where the next begins, and the last ends at the height, so no row is
            // left out or done twice.
            EXPECT_EQ(bands.End(k), k + 1 < bands.count ? bands.Begin(k + 1) : c.height);
            EXPECT_TRUE(c.height == 0 || bands.End(k) > bands.Begin(k));
        }
    }
}

TEST_F(ParallelismTest, EveryBandRunsOnceAndTheFirstErrorComesBackAfterAll) {
    Tq::Common::SetThreadsPerImage(4);
    const RowBands bands = SplitRows(400, int64_t{1} << 20);
    // An assertion, because the rest relies on a band with index 2 and on three others.
    ASSERT_EQ(bands.count, 4);
    std::vector<std::atomic<int>> rows(400);
    std::atomic<int> finished{0};
    const auto run = [&] {
        Tq::Common::RunBands(bands, [&](int32_t band, int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                ++rows[static_cast<std::size_t>(y)];
            }
            // Thrown after the rows are counted, so this band's rows also reach 1, but before
            // finished is raised, which leaves that at 3.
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
