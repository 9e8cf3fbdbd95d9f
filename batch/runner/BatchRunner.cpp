#include "batch/runner/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "batch/runner/CommitQueue.h"
#include "batch/runner/StartOrder.h"
#include "libs/common/Parallelism.h"

namespace Tq::Application {

namespace {

// The state of one run, shared by its workers and its commit thread; RunJob owns it and
// outlives them all (the workers are joined and the queue finished before it returns).
class Run {
  public:
    Run(std::span<JobItem> items, const RunSettings& settings, const RunCallbacks& callbacks)
        : items_(items), settings_(settings), callbacks_(callbacks) {
        for (const auto& item : items_) {
            total_ += item.status == ItemStatus::planned ? 1 : 0;
        }
    }

    std::size_t Planned() const { return total_; }

    // Before the workers start: the order they take the items in, and the cores the files
    // running side by side share (`fixedShare` > 0: each file gets exactly that many).
    void Prepare(std::size_t workers, int32_t cores, int32_t fixedShare) {
        std::vector<uint64_t> work(items_.size(), 0);
        if (workers > 1) {
            for (std::size_t i = 0; i < items_.size(); ++i) {
                if (items_[i].status == ItemStatus::planned) {
                    work[i] = EstimatedPixels(items_[i].input);
                }
            }
        }
        order_ = StartOrder(items_, work, workers);
        cores_ = std::max(cores, 1);
        fixedShare_ = fixedShare;
        busy_ = workers;
        share_.Set(Share());
    }

    // One worker: takes items in the start order until none is left, a stop, or an error.
    void Work(CommitQueue& commits) {
        {
            const Tq::Common::UseShare use(share_);
            Work_(commits);
        }
        // This worker is done: the files still running get its cores for their next pass.
        const std::lock_guard lock(mutex_);
        --busy_;
        share_.Set(Share());
    }

    // A worker that could not be started.
    void WorkerLost() {
        const std::lock_guard lock(mutex_);
        --busy_;
        share_.Set(Share());
    }

    // The commit thread's part of an item.
    void Commit(std::size_t index, Tq::Image::PendingFile&& file) {
        CommitItem(items_[index], std::move(file));
        Report(index, true);
    }

    RunOutcome Outcome() {
        if (error_) {
            std::rethrow_exception(error_);
        }
        RunOutcome outcome;
        outcome.stopped = stopped_;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].status == ItemStatus::planned) {
                outcome.notStarted.push_back(i);
            }
        }
        return outcome;
    }

  private:
    // The threads each running file may use: the cores over the workers still at work on one
    // (held under mutex_), or the share the run was given.
    int32_t Share() const {
        if (fixedShare_ > 0) {
            return fixedShare_;
        }
        return std::max<int32_t>(1, cores_ / static_cast<int32_t>(std::max<std::size_t>(busy_, 1)));
    }

    void Work_(CommitQueue& commits) {
        for (;;) {
            if (Stopping()) {
                return;
            }
            const std::size_t taken = next_.fetch_add(1);
            if (taken >= order_.size()) {
                return;
            }
            const std::size_t k = order_[taken];
            JobItem& item = items_[k];
            if (item.status != ItemStatus::planned) {
                Report(k, false);
                continue;
            }
            Tq::Image::PendingFile file;
            try {
                file = settings_.step ? settings_.step(k, item) : EncodeItem(item, settings_);
            } catch (...) {
                const std::lock_guard lock(mutex_);
                if (!error_) {
                    error_ = std::current_exception();
                }
                halt_ = true;
                return;
            }
            // Each output belongs to one input (clashes are decided in the plan), so workers
            // never share a target; once handed to the queue the item is the commit thread's.
            if (file.Empty()) {
                Report(k, true);
            } else {
                commits.Add(k, std::move(file));
            }
        }
    }

    bool Stopping() {
        const std::lock_guard lock(mutex_);
        if (!halt_ && callbacks_.stopRequested && callbacks_.stopRequested()) {
            halt_ = true;
            stopped_ = true;
        }
        return halt_;
    }

    void Report(std::size_t index, bool ran) {
        const std::lock_guard lock(mutex_);
        const JobItem& item = items_[index];
        if (!ran) {
            if (callbacks_.passed) {
                callbacks_.passed(index, item);
            }
            return;
        }
        ++done_;
        if (callbacks_.result) {
            callbacks_.result(index, item);
        }
        if (callbacks_.progress) {
            callbacks_.progress(done_, total_);
        }
    }

    const std::span<JobItem> items_;
    const RunSettings& settings_;
    const RunCallbacks& callbacks_;
    std::size_t total_ = 0;
    std::vector<std::size_t> order_;  // set before the workers start, then only read
    int32_t cores_ = 1;
    int32_t fixedShare_ = 0;
    // The threads of each running file: every worker's thread uses it; set under mutex_.
    Tq::Common::ImageShare share_;
    std::atomic<std::size_t> next_{0};  // how many of order_ have been taken
    // Guards what follows, and keeps the callbacks one at a time.
    std::mutex mutex_;
    std::size_t done_ = 0;
    std::size_t busy_ = 0;  // workers not yet out of items
    bool halt_ = false;     // no further item is started
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

RunOutcome RunJob(std::span<JobItem> items, const RunSettings& settings,
                  const RunCallbacks& callbacks) {
    Run run(items, settings, callbacks);
    const int32_t cores = Tq::Common::AvailableCores();
    const std::size_t wanted =
        settings.jobs > 0 ? settings.jobs : static_cast<std::size_t>(std::max(cores, 1));
    const std::size_t workers =
        std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(run.Planned(), 1));
    // The cores left over by the images running side by side go to each image's own work,
    // and more of them as workers run out of files.
    run.Prepare(workers, cores, settings.threadsPerImage);
    {
        // A written file is flushed to disk and named on the queue's thread while its worker
        // goes on to the next file.
        CommitQueue commits(workers, [&run](std::size_t index, Tq::Image::PendingFile&& file) {
            run.Commit(index, std::move(file));
        });
        {
            std::vector<std::jthread> helpers;
            for (std::size_t i = 1; i < workers; ++i) {
                try {
                    helpers.emplace_back([&run, &commits] { run.Work(commits); });
                } catch (const std::system_error&) {
                    // The system refused another thread: the ones running share the work.
                    for (; i < workers; ++i) {
                        run.WorkerLost();
                    }
                    break;
                }
            }
            run.Work(commits);
        }
        commits.Finish();
    }
    return run.Outcome();
}

}  // namespace Tq::Application
