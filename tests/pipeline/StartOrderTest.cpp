// The order a run takes its files in (largest first on several workers) and the cores it gives
// the files still running once workers run out of files: what the workers start, against what
// the callbacks and the outputs show.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/runner/BatchRunner.h"
#include "batch/runner/StartOrder.h"
#include "libs/common/Parallelism.h"
#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::EstimatedPixels;
using Tq::Application::ItemStatus;
using Tq::Application::JobItem;
using Tq::Application::kPixelsPerByte;
using Tq::Application::RunCallbacks;
using Tq::Application::RunJob;
using Tq::Application::RunSettings;
using Tq::Application::StartOrder;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The first bytes of a PNG of w x h: all the estimate reads.
std::string PngHeader(uint32_t w, uint32_t h) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    for (const std::string& part : {Be32(13), std::string("IHDR"), Be32(w), Be32(h),
                                    std::string("\x08\x02\x00\x00\x00", 5), Be32(0)}) {
        bytes.append(part);
    }
    bytes.append(8, '\0');
    return bytes;
}

JobItem Item(const fs::path& input, const fs::path& output) {
    JobItem item;
    item.input = input.string();
    item.output = output.string();
    return item;
}

TEST(StartOrderTest, PlanDecidedFirstThenLargestFirstTiesInListingOrder) {
    const auto item = [](ItemStatus status) {
        JobItem i;
        i.status = status;
        return i;
    };
    const std::vector<JobItem> items = {
        item(ItemStatus::planned), item(ItemStatus::notImage), item(ItemStatus::planned),
        item(ItemStatus::planned), item(ItemStatus::clash),    item(ItemStatus::planned),
    };
    struct Case {
        std::vector<uint64_t> work;
        std::size_t workers;
        std::vector<std::size_t> order;
    };
    const Case cases[] = {
        {{10, 0, 30, 20, 0, 30}, 4, {1, 4, 2, 5, 3, 0}},
        {{10, 0, 30, 20, 0, 30}, 2, {1, 4, 2, 5, 3, 0}},
        {{5, 0, 5, 5, 0, 5}, 4, {1, 4, 0, 2, 3, 5}},      // all alike: listing order
        {{10, 0, 30, 20, 0, 30}, 1, {0, 1, 2, 3, 4, 5}},  // one worker: as listed
        {{10, 0, 30}, 4, {0, 1, 2, 3, 4, 5}},             // no estimate for every item
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartOrder(items, c.work, c.workers), c.order) << c.workers << " workers";
    }
}

TEST(StartOrderTest, PixelsFromTheHeaderElseFromTheSize) {
    TempDir dir;
    Variety::SaveAsImageFile((dir / "small.jpg").string(), ImageFileType::jpg,
                             MakeNoiseImage(1, 30, 200, 37, 23));
    Variety::SaveAsImageFile((dir / "small.webp").string(), ImageFileType::webp,
                             MakeNoiseImage(2, 30, 200, 41, 19));
    Variety::SaveAsImageFile((dir / "small.gif").string(), ImageFileType::gif,
                             MakeNoiseImage(3, 30, 200, 17, 9));
    Variety::SaveAsImageFile((dir / "small.bmp").string(), ImageFileType::bmp,
                             MakeNoiseImage(4, 30, 200, 13, 7));
    WriteFile(dir / "huge.png", PngHeader(40000, 30000));  // header only: never decoded here
    WriteFile(dir / "notes.tif", std::string(1000, 'x'));
    WriteFile(dir / "empty.jpg", "");
    struct Case {
        const char* name;
        uint64_t pixels;
    };
    const Case cases[] = {
        {"small.jpg", 37 * 23},
        {"small.webp", 41 * 19},
        {"small.gif", 17 * 9},
        {"small.bmp", 13 * 7},
        {"huge.png", uint64_t{40000} * 30000},
        {"notes.tif", 1000 * kPixelsPerByte},
        {"empty.jpg", 0},
        {"missing.jpg", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EstimatedPixels((dir / c.name).string()), c.pixels) << c.name;
    }
}

// Files of known sizes run by a step that only records: on two workers the two largest start
// first and the rest follow largest first, while every result still names its own item and
// every output is its own input's; on one worker the listing order stays.
TEST(StartOrderTest, WorkersStartLargestFirstAndResultsKeepTheirItems) {
    TempDir dir;
    const uint64_t sizes[] = {300, 5000, 1200, 90000, 40, 7000};
    std::vector<JobItem> listed;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const fs::path input = (dir / "f") += std::to_string(i);
        WriteFile(input, std::string(sizes[i], static_cast<char>('a' + i)));
        listed.push_back(Item(input, (dir / "o") += std::to_string(i)));
    }
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{2}}) {
        std::vector<JobItem> items = listed;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::size_t> started;
        RunSettings settings;
        settings.jobs = jobs;
        settings.step = [&](std::size_t index, JobItem& item) {
            std::unique_lock lock(mutex);
            started.push_back(index);
            changed.notify_all();
            // The files go in rounds of one a worker: a file waits until each worker has started
            // its file of the round, so that no worker can take the next round's file while
            // another has taken its own but not yet said so.
            const std::size_t round = (started.size() - 1) / jobs + 1;
            const std::size_t until = std::min(round * jobs, std::size(sizes));
            changed.wait(lock, [&] { return started.size() >= until; });
            item.status = ItemStatus::written;
            item.message = ReadFile(item.input).substr(0, 1);
            return Tq::Image::PendingFile();
        };
        std::vector<std::size_t> results;
        RunCallbacks callbacks;
        callbacks.result = [&](std::size_t index, const JobItem& item) {
            results.push_back(index);
            EXPECT_EQ(item.message, std::string(1, static_cast<char>('a' + index)));
        };
        RunJob(items, settings, callbacks);

        ASSERT_EQ(started.size(), std::size(sizes));
        if (jobs == 1) {
            EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
            EXPECT_EQ(results, started);
        } else {
            // Largest first, two at a time: within a round the two workers may say so in
            // either order.
            const std::vector<std::vector<std::size_t>> rounds{{3, 5}, {1, 2}, {0, 4}};
            for (std::size_t r = 0; r < rounds.size(); ++r) {
                std::vector<std::size_t> round(started.begin() + 2 * r,
                                               started.begin() + 2 * r + 2);
                std::sort(round.begin(), round.end());
                EXPECT_EQ(round, rounds[r]) << r;
            }
        }
        std::sort(results.begin(), results.end());
        EXPECT_EQ(results, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].input, listed[i].input);
            EXPECT_EQ(items[i].output, listed[i].output);
            EXPECT_EQ(items[i].status, ItemStatus::written);
        }
    }
}

// Three files on three workers: while all run, each may use a third of the cores; once the two
// small ones are done, the one left may use every core, or exactly what was asked for.
TEST(StartOrderTest, TheFileLeftRunningGetsTheCoresOfTheWorkersDone) {
    const int32_t cores = Tq::Common::AvailableCores();
    TempDir dir;
    std::vector<JobItem> listed;
    for (int i = 0; i < 3; ++i) {
        const fs::path input = (dir / "f") += std::to_string(i);
        WriteFile(input, std::string(i == 0 ? 5000 : 10, 'x'));
        listed.push_back(Item(input, (dir / "o") += std::to_string(i)));
    }
    struct Case {
        int32_t asked;     // --threads-per-image; 0: not given
        int32_t whileAll;  // each file's threads while all three run
        int32_t alone;     // the big file's once it runs alone
    };
    const Case cases[] = {
        {0, std::max(1, cores / 3), cores},
        {2, 2, 2},
    };
    for (const Case& c : cases) {
        std::vector<JobItem> items = listed;
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        std::vector<int32_t> seenWhileAll;
        int32_t seenAlone = -1;
        RunSettings settings;
        settings.jobs = 3;
        settings.threadsPerImage = c.asked;
        settings.step = [&](std::size_t index, JobItem& item) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return started == 3; });
            seenWhileAll.push_back(Tq::Common::ThreadsPerImage());
            changed.notify_all();
            changed.wait(lock, [&] { return seenWhileAll.size() == 3; });
            if (index == 0) {
                lock.unlock();
                // The other two workers leave as their files end; the share follows.
                while (c.asked == 0 && Tq::Common::ThreadsPerImage() != c.alone) {
                    std::this_thread::yield();
                }
                seenAlone = Tq::Common::ThreadsPerImage();
            }
            item.status = ItemStatus::written;
            return Tq::Image::PendingFile();
        };
        RunJob(items, settings);
        EXPECT_EQ(seenWhileAll, std::vector<int32_t>(3, c.whileAll)) << c.asked;
        EXPECT_EQ(seenAlone, c.alone) << c.asked;
    }
}

}  // namespace
