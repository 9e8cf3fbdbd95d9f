#pragma once

// The one runner of a batch job, driven by lumora-batch and by the window's batch worker alike:
// it takes the items of a plan (PlanJob), runs the planned ones on its workers, commits their
// outputs in order on a thread of its own, stops between files when asked, and tells the front
// end about every item through callbacks. Presenting (text, JSON, dialogs) stays with the front
// ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "batch/pipeline/BatchJob.h"

namespace Tq::Application {

// What a worker does with one planned item. The default (an empty step) is EncodeItem with the
// run's settings, the file then committed on the runner's commit thread. A step may instead do
// the whole item itself, setting its status, and return an empty file.
using ItemStep = std::function<Tq::Image::PendingFile(std::size_t index, JobItem& item)>;

// The per-file settings (config, format, save, develop) and the run's own.
struct RunSettings : ItemSettings {
    // Files worked on side by side; 0: the cores this process may use. Never more than the
    // planned items.
    std::size_t jobs = 0;
    // Threads each image may use during the run; 0: the cores left over by the workers, and
    // more of them once fewer files remain than workers.
    int32_t threadsPerImage = 0;
    ItemStep step{};
};

// Every callback may be empty. The runner never makes two callback calls at once, so a front end
// needs no lock of its own for what it does in them; they come from the workers and the commit
// thread, so a window must post to its own thread from there.
struct RunCallbacks {
    // Asked before each item is taken; once it has said true no further item is started, while
    // those in progress are completed and committed.
    std::function<bool()> stopRequested{};
    // A planned item that has run, with its final status (written or failed), right after its
    // commit (or its failure).
    std::function<void(std::size_t index, const JobItem& item)> result{};
    // Right after each `result`: how many planned items have run so far, of how many. `done`
    // rises by one each time.
    std::function<void(std::size_t done, std::size_t total)> progress{};
    // An item the plan had already decided (not an image, a clash...), when a worker passes it
    // in listing order. Nothing runs for it.
    std::function<void(std::size_t index, const JobItem& item)> passed{};
};

struct RunOutcome {
    bool stopped = false;                 // stopRequested said true
    std::vector<std::size_t> notStarted;  // planned items a stop left out, in listing order
};

// Runs `items` (which keeps its size: the runner refers to items by index) and returns once
// every worker has ended and every output is committed. With one worker items are taken in
// listing order; with several, those the plan decided first, then the largest files first
// (StartOrder.h). Results come in the order the files finish. An exception escaping a step ends the
// run as a stop does and is rethrown here once everything has ended; the item it came from stays
// planned and counts as not started.
RunOutcome RunJob(std::span<JobItem> items, const RunSettings& settings,
                  const RunCallbacks& callbacks = {});

}  // namespace Tq::Application
