// The one runner of a batch job, as lumora-batch and the window's batch worker drive it: which
// items run, what the callbacks see and in which order, a stop, a commit that fails, and an
// error that escapes a step.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/runner/BatchRunner.h"
#include "libs/common/Parallelism.h"
#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::EncodeItem;
using Tq::Application::ItemStatus;
using Tq::Application::JobItem;
using Tq::Application::JobPlan;
using Tq::Application::JobRequest;
using Tq::Application::PlanJob;
using Tq::Application::RunCallbacks;
using Tq::Application::RunItem;
using Tq::Application::RunJob;
using Tq::Application::RunOutcome;
using Tq::Application::RunSettings;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// One callback call, as the runner made it.
struct Event {
    char kind;  // 'r' result, 'p' progress, 'd' passed (decided by the plan)
    std::size_t a;
    std::size_t b = 0;
    bool operator==(const Event&) const = default;
};

// Records every callback in the order made. No lock of its own: the runner promises never to
// make two calls at once, which ThreadSanitizer checks here.
struct Recorder {
    std::vector<Event> events;
    std::vector<ItemStatus> statuses;  // of each result, in order

    RunCallbacks Callbacks() {
        RunCallbacks c;
        c.result = [this](std::size_t index, const JobItem& item) {
            events.push_back({'r', index});
            statuses.push_back(item.status);
        };
        c.progress = [this](std::size_t done, std::size_t total) {
            events.push_back({'p', done, total});
        };
        c.passed = [this](std::size_t index, const JobItem&) { events.push_back({'d', index}); };
        return c;
    }
    std::vector<std::size_t> Of(char kind) const {
        std::vector<std::size_t> indices;
        for (const auto& e : events) {
            if (e.kind == kind) {
                indices.push_back(e.a);
            }
        }
        return indices;
    }
};

class RunnerTest : public ::testing::Test {
  protected:
    // p0.png .. p{images-1}.png with a text file and a sidecar among them, planned into "out" in
    // `format`.
    std::vector<JobItem> Plan(int images, ImageFileType format) {
        fs::create_directories(dir / "in");
        for (int i = 0; i < images; ++i) {
            Variety::SaveAsImageFile((dir / "in" / ("p" + std::to_string(i) + ".png")).string(),
                                     ImageFileType::png,
                                     MakeNoiseImage(static_cast<uint32_t>(60 + i)));
        }
        WriteFile(dir / "in" / "p1.txt", "notes");
        WriteFile(dir / "in" / "p2.png.xmp", "<x:xmpmeta/>");
        JobRequest request;
        request.inputs = {(dir / "in").string()};
        request.outputFolder = (dir / "out").string();
        request.format = format;
        fs::create_directories(dir / "out");
        return PlanJob(request).items;
    }
    static std::vector<std::size_t> WithStatus(const std::vector<JobItem>& items,
                                               ItemStatus status) {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].status == status) {
                indices.push_back(i);
            }
        }
        return indices;
    }

    TempDir dir;
};

// Every planned item runs once and is written as RunItem writes it alone; each result comes
// right before its progress, whose count rises by one to the number of planned items; the
// items the plan decided are passed in listing order. The threads per image are the run's own
// and given back after it.
TEST_F(RunnerTest, ResultsThenProgressForEveryPlannedItemOnAnyNumberOfWorkers) {
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{3}}) {
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        std::vector<JobItem> items = Plan(5, ImageFileType::jpg);
        const std::vector<std::size_t> planned = WithStatus(items, ItemStatus::planned);
        const std::vector<std::size_t> decided = WithStatus(items, ItemStatus::notImage);
        ASSERT_EQ(planned.size(), 5u);
        ASSERT_EQ(decided.size(), 2u);

        std::atomic<int32_t> seenThreads{0};
        RunSettings settings;
        settings.format = ImageFileType::jpg;
        settings.jobs = jobs;
        settings.threadsPerImage = 1;
        settings.step = [&](std::size_t, JobItem& item) {
            seenThreads = Tq::Common::ThreadsPerImage();
            return EncodeItem(item, settings);
        };
        Recorder recorder;
        const RunOutcome outcome = RunJob(items, settings, recorder.Callbacks());
        EXPECT_EQ(Tq::Common::ThreadsPerImage(), Tq::Common::AvailableCores());
        EXPECT_EQ(seenThreads.load(), 1);

        EXPECT_FALSE(outcome.stopped);
        EXPECT_TRUE(outcome.notStarted.empty());
        EXPECT_EQ(recorder.Of('d'), decided) << jobs << " workers";
        std::vector<Event> ranEvents;
        for (const auto& e : recorder.events) {
            if (e.kind != 'd') {
                ranEvents.push_back(e);
            }
        }
        ASSERT_EQ(ranEvents.size(), 2 * planned.size());
        std::vector<std::size_t> results;
        for (std::size_t k = 0; k < planned.size(); ++k) {
            EXPECT_EQ(ranEvents[2 * k].kind, 'r');
            EXPECT_EQ(ranEvents[2 * k + 1], (Event{'p', k + 1, planned.size()}));
            results.push_back(ranEvents[2 * k].a);
        }
        std::sort(results.begin(), results.end());
        EXPECT_EQ(results, planned);
        for (const ItemStatus status : recorder.statuses) {
            EXPECT_EQ(status, ItemStatus::written);
        }
        for (const std::size_t i : planned) {
            ASSERT_EQ(items[i].status, ItemStatus::written) << items[i].message;
            JobItem alone{items[i].input, (dir / "alone.jpg").string(), ItemStatus::planned, {}};
            RunItem(alone, {settings.config, settings.format});
            EXPECT_TRUE(ReadFile(items[i].output) == ReadFile(alone.output)) << items[i].input;
        }
    }
}

// A stop takes effect between items: the item during which it came is completed and committed,
// no later item is started, and those left are listed as not started, still planned, with no
// output. A stop before the first item runs nothing at all.
TEST_F(RunnerTest, AStopLeavesTheLaterItemsNotStarted) {
    struct Case {
        int stopDuring;  // the image during whose step the stop comes; -1: before any
        std::size_t jobs;
    };
    for (const Case c : {Case{2, 1}, Case{-1, 1}, Case{-1, 3}}) {
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        std::vector<JobItem> items = Plan(6, ImageFileType::png);
        const std::vector<std::size_t> planned = WithStatus(items, ItemStatus::planned);
        std::atomic<bool> stop{c.stopDuring < 0};
        RunSettings settings;
        settings.format = ImageFileType::png;
        settings.jobs = c.jobs;
        const std::size_t stopIndex =
            c.stopDuring < 0 ? 0 : planned[static_cast<std::size_t>(c.stopDuring)];
        settings.step = [&](std::size_t index, JobItem& item) {
            if (c.stopDuring >= 0 && index == stopIndex) {
                stop = true;
            }
            return EncodeItem(item, settings);
        };
        Recorder recorder;
        RunCallbacks callbacks = recorder.Callbacks();
        callbacks.stopRequested = [&stop] { return stop.load(); };
        const RunOutcome outcome = RunJob(items, settings, callbacks);

        EXPECT_TRUE(outcome.stopped);
        std::vector<std::size_t> expectedLeft;
        for (const std::size_t i : planned) {
            const bool ran = c.stopDuring >= 0 && i <= stopIndex;
            EXPECT_EQ(items[i].status, ran ? ItemStatus::written : ItemStatus::planned) << i;
            EXPECT_EQ(fs::exists(items[i].output), ran) << i;
            if (!ran) {
                expectedLeft.push_back(i);
            }
        }
        EXPECT_EQ(outcome.notStarted, expectedLeft);
        EXPECT_EQ(recorder.Of('r').size(), planned.size() - expectedLeft.size());
    }
}

// A commit that fails (the output has become a folder since the plan) fails its item alone,
// with a message naming the output, reported like any result; the others are written and no
// temporary file is left behind.
TEST_F(RunnerTest, ACommitThatFailsFailsOnlyItsItem) {
    std::vector<JobItem> items = Plan(4, ImageFileType::jpg);
    const std::vector<std::size_t> planned = WithStatus(items, ItemStatus::planned);
    const std::size_t broken = planned[1];
    RunSettings settings;
    settings.format = ImageFileType::jpg;
    settings.jobs = 2;
    settings.step = [&](std::size_t index, JobItem& item) {
        auto file = EncodeItem(item, settings);
        if (index == broken) {
            fs::create_directory(item.output);
        }
        return file;
    };
    Recorder recorder;
    const RunOutcome outcome = RunJob(items, settings, recorder.Callbacks());
    EXPECT_FALSE(outcome.stopped);
    for (const std::size_t i : planned) {
        EXPECT_EQ(items[i].status, i == broken ? ItemStatus::failed : ItemStatus::written) << i;
    }
    EXPECT_EQ(items[broken].failedStage, Tq::Application::FileStage::write);
    EXPECT_NE(items[broken].message.find(fs::path(items[broken].output).filename().string()),
              std::string::npos)
        << items[broken].message;
    const auto results = recorder.Of('r');
    EXPECT_EQ(std::count(results.begin(), results.end(), broken), 1);
    EXPECT_EQ(Names(dir / "out"),
              (std::vector<std::string>{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    EXPECT_TRUE(fs::is_empty(items[broken].output));
}

// An error that escapes a step ends the run as a stop does and comes out of RunJob once the
// items before it are committed; its item stays planned.
TEST_F(RunnerTest, AnEscapingErrorEndsTheRunAndIsRethrown) {
    std::vector<JobItem> items = Plan(4, ImageFileType::png);
    const std::vector<std::size_t> planned = WithStatus(items, ItemStatus::planned);
    RunSettings settings;
    settings.format = ImageFileType::png;
    settings.jobs = 1;
    settings.step = [&](std::size_t index, JobItem& item) {
        if (index == planned[1]) {
            throw std::runtime_error("out of something");
        }
        return EncodeItem(item, settings);
    };
    EXPECT_THROW(RunJob(items, settings), std::runtime_error);
    EXPECT_EQ(items[planned[0]].status, ItemStatus::written);
    for (std::size_t k = 1; k < planned.size(); ++k) {
        EXPECT_EQ(items[planned[k]].status, ItemStatus::planned) << k;
    }
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"p0.png"});
}

}  // namespace
