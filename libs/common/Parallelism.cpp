/*
 * Works out how many threads an image may use and runs its indexed work on a process-wide pool.
 * The core count is the affinity mask capped by the control group quota, and a thread-local share
 * can replace it for the image on that thread. SplitRows turns that number into bands, RunBands
 * hands them to ImagePool::Run, and Run queues tickets through a Beside while the caller works
 * too. The pool's mutex guards only the queue and each Beside's State has its own mutex; a pool
 * thread releases the first before it takes the second.
 */
#include "libs/common/Parallelism.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace Tq::Common {

namespace {

// The share of the image the calling thread runs, if any (UseShare).
thread_local const ImageShare* currentShare = nullptr;

// Gives the first line without its newline. An empty file that opens gives an empty string, not
// nullopt; ParseWhole then rejects it.
std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    std::getline(in, text);
    return text;
}

// The number must fill the whole text, so "max", an empty text, trailing characters and values
// beyond int64 give nullopt. "-1" does parse, and CoresFromQuota turns it into 0, no limit.
std::optional<int64_t> ParseWhole(std::string_view text) {
    int64_t v = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

int32_t CoresFromQuota(int64_t quota, int64_t period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2. The upper clamp keeps the cast
    // within int32.
    const int64_t cores = (quota + period - 1) / period;
    return static_cast<int32_t>(std::clamp<int64_t>(cores, 1, 1 << 20));
}

// Tighter of two limits where 0 means none.
int32_t Tighter(int32_t a, int32_t b) {
    // A plain minimum would let 0, meaning no limit, win over a real one.
    return a == 0 ? b : (b == 0 ? a : std::min(a, b));
}

// `relative` ("/a/b") and each of its parents up to "/", deepest first: a limit may sit on any
// of them, and inside a container the group's own path may not exist under the mount.
std::vector<std::string> GroupAndParents(std::string relative) {
    std::vector<std::string> groups;
    // "/" becomes "", so that root + group + "/cpu.max" has no doubled slash. "/a/b" yields
    // "/a/b", "/a" and "".
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    for (;;) {
        groups.push_back(relative);
        const auto slash = relative.rfind('/');
        if (slash == std::string::npos || relative.empty()) {
            break;
        }
        relative.resize(slash);
    }
    return groups;
}

int32_t QuotaOfCores() {
    // Read once, at the first call, because ThreadsPerImage may ask at each pass. A quota changed
    // later is not noticed.
    static const int32_t quota = CgroupCpuQuota();
    return quota;
}

}  // namespace

int32_t CoresFromCpuMax(std::string_view text) {
    // ParseWhole rejects trailing characters, so a final newline would otherwise make a real limit
    // look like none.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return 0;
    }
    const auto quota = ParseWhole(text.substr(0, blank));
    const auto period = ParseWhole(text.substr(blank + 1));
    return quota && period ? CoresFromQuota(*quota, *period) : 0;
}

int32_t CgroupCpuQuota(const std::string& cgroupRoot, const std::string& selfCgroup) {
    std::ifstream membership(selfCgroup);
    int32_t tightest = 0;
    // Lines "ID:CONTROLLERS:PATH": "0::PATH" is cgroup v2, a v1 line lists "cpu" among its
    // controllers and is mounted under a folder named by them ("cpu,cpuacct").
    for (std::string line; std::getline(membership, line);) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            for (const auto& group : GroupAndParents(path)) {
                if (const auto text = ReadSmallFile(cgroupRoot + group + "/cpu.max")) {
                    tightest = Tighter(tightest, CoresFromCpuMax(*text));
                }
            }
            continue;
        }
        bool cpu = false;
        // Compares whole names between commas, so "cpuset" or "cpuacct" alone does not count as
        // "cpu". The last name ends at size(), which moves `at` past it and ends the loop.
        for (std::size_t at = 0; at <= controllers.size();) {
            const auto comma = std::min(controllers.find(',', at), controllers.size());
            cpu = cpu || controllers.compare(at, comma - at, "cpu") == 0;
            at = comma + 1;
        }
        if (!cpu) {
            continue;
        }
        // Both folder names are tried. Reading the same group through both is harmless, since only
        // the tightest limit is kept.
        for (const auto& mount : {cgroupRoot + "/" + controllers, cgroupRoot + "/cpu"}) {
            for (const auto& group : GroupAndParents(path)) {
                const auto quota = ReadSmallFile(mount + group + "/cpu.cfs_quota_us");
                const auto period = ReadSmallFile(mount + group + "/cpu.cfs_period_us");
                const auto q = quota ? ParseWhole(*quota) : std::nullopt;
                const auto p = period ? ParseWhole(*period) : std::nullopt;
                if (q && p) {
                    tightest = Tighter(tightest, CoresFromQuota(*q, *p));
                }
            }
        }
    }
    return tightest;
}

int32_t AvailableCores() {
    int32_t cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        cores = CPU_COUNT(&set);
    }
    // Reached when the affinity call fails, for example on a kernel whose mask is larger than
    // cpu_set_t. hardware_concurrency may itself return 0 for unknown, hence the final 1.
    if (cores <= 0) {
        const unsigned n = std::thread::hardware_concurrency();
        cores = n > 0 ? static_cast<int32_t>(n) : 1;
    }
    const int32_t quota = QuotaOfCores();
    return quota > 0 ? std::min(cores, quota) : cores;
}

void ImageShare::Set(int32_t threads) {
    // Zero or less is resolved to a count here, not when it is read. Relaxed order is enough
    // because no other data is published through this number.
    threads_.store(threads > 0 ? threads : AvailableCores(), std::memory_order_relaxed);
}

UseShare::UseShare(const ImageShare& share) : previous_(currentShare) {
    // Only the address is kept, so the share must outlive the guard. Nested guards must end in
    // reverse order on the thread that made them.
    currentShare = &share;
}

UseShare::~UseShare() {
    currentShare = previous_;
}

int32_t ThreadsPerImage() {
    return currentShare != nullptr ? std::max(currentShare->Threads(), 1) : AvailableCores();
}

// What a ticket of a Beside runs, and how many of its tickets have started and are running.
struct ImagePool::Beside::State {
    // Queued tickets share ownership of the State and can outlive the Beside. What the task refers
    // to may be gone by then, which is why a closed State's task is not called.
    std::function<void(int32_t)> task;
    const ImageShare* share = nullptr;  // the submitter's, given to the task's thread
    std::mutex mutex;
    std::condition_variable ended;
    // `started` only grows, while `running` falls again as tasks end; both are guarded by `mutex`.
    int32_t started = 0;
    int32_t running = 0;
    bool closed = false;  // no further ticket starts
};

struct ImagePool::Detail {
    struct Ticket {
        std::shared_ptr<Beside::State> state;
        int32_t slot;
    };

    std::mutex mutex;
    std::condition_variable work;
    std::deque<Ticket> queue;
    std::vector<std::thread> threads;

    void Loop() {
        for (;;) {
            Ticket ticket;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return !queue.empty(); });
                ticket = std::move(queue.front());
                queue.pop_front();
            }
            Beside::State& state = *ticket.state;
            {
                const std::lock_guard lock(state.mutex);
                // Testing `closed` and counting the ticket under one lock leaves no gap: either
                // Finish sees it running and waits, or the ticket sees `closed` and is dropped.
                if (state.closed) {
                    continue;
                }
                ++state.started;
                ++state.running;
            }
            {
                // Passes started inside the task see the submitter's thread count. The guard ends
                // before `running` is lowered, so the share is no longer in use once Finish
                // returns.
                std::optional<UseShare> share;
                if (state.share != nullptr) {
                    share.emplace(*state.share);
                }
                state.task(ticket.slot);
            }
            const std::lock_guard lock(state.mutex);
            --state.running;
            state.ended.notify_all();
        }
    }
};

ImagePool::ImagePool() : detail_(new Detail) {
    // At least two, so that even a single core has a helper beside the caller.
    const int32_t n = std::max(AvailableCores(), 2);
    for (int32_t i = 0; i < n; ++i) {
        try {
            detail_->threads.emplace_back([this] { detail_->Loop(); });
            // A name of its own, given before the pool is handed out: a thread otherwise
            // bears the name of the one that started it.
            pthread_setname_np(detail_->threads.back().native_handle(), "image pool");
        } catch (const std::system_error&) {
            break;  // fewer threads: the callers do more of the work themselves
        }
    }
}

ImagePool& ImagePool::Shared() {
    // Never destroyed: its threads wait for work until the process ends, and no static
    // destructor may find one of them still running a task.
    static ImagePool* const pool = new ImagePool;
    return *pool;
}

int32_t ImagePool::Threads() const {
    return static_cast<int32_t>(detail_->threads.size());
}

ImagePool::Beside::Beside(ImagePool& pool, int32_t tickets, std::function<void(int32_t)> task)
    : state_(std::make_shared<State>()) {
    // The task and share must be set before the tickets are queued, as a pool thread may take one
    // at once.
    state_->task = std::move(task);
    state_->share = currentShare;
    if (tickets <= 0 || pool.detail_->threads.empty()) {
        return;
    }
    {
        const std::lock_guard lock(pool.detail_->mutex);
        for (int32_t slot = 1; slot <= tickets; ++slot) {
            pool.detail_->queue.push_back({state_, slot});
        }
    }
    pool.detail_->work.notify_all();
}

bool ImagePool::Beside::ClaimIfNoneStarted() {
    const std::lock_guard lock(state_->mutex);
    // A task that started and already ended still counts, so the answer is then false and the
    // caller must not redo the work.
    if (state_->started == 0) {
        state_->closed = true;
    }
    return state_->closed && state_->started == 0;
}

void ImagePool::Beside::Finish() {
    std::unique_lock lock(state_->mutex);
    // Closing comes before the wait so that no further ticket can start. A second call, as from
    // the destructor after Run, returns at once. A task must not call this on its own Beside: it
    // would wait for itself.
    state_->closed = true;
    state_->ended.wait(lock, [this] { return state_->running == 0; });
}

void ImagePool::Run(int32_t count, int32_t threads,
                    const std::function<void(int32_t, int32_t)>& task) {
    std::atomic<int32_t> next{0};
    std::exception_ptr first;
    std::mutex firstMutex;
    const auto claimAll = [&](int32_t slot) {
        // Participants draw indices from one counter, so a slow one simply takes fewer. Exceptions
        // are caught per index, which also keeps them from escaping into the pool's thread.
        for (int32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                task(i, slot);
            } catch (...) {
                const std::lock_guard lock(firstMutex);
                if (!first) {
                    first = std::current_exception();
                }
            }
        }
    };
    {
        // With count 8 and threads 3, two tickets get slots 1 and 2 beside the caller's 0. A count
        // of 0 gives -1 tickets, and nothing is queued.
        Beside helpers(*this, std::min(threads, count) - 1, claimAll);
        claimAll(0);
        helpers.Finish();  // every index is claimed: wait for those the helpers still run
    }
    // Needs no lock: Finish has waited for the helpers, so nothing writes `first` any more.
    if (first) {
        std::rethrow_exception(first);
    }
}

RowBands SplitRows(int32_t height, int64_t rowBytes) {
    RowBands bands;
    bands.height = std::max(height, 0);
    const int64_t bytes = int64_t{bands.height} * std::max<int64_t>(rowBytes, 1);
    const int64_t bySize = std::max<int64_t>(1, bytes / kMinBandBytes);
    // 3000 rows of 4000 bytes are 12000000 bytes, enough for 11 bands; with 8 threads allowed the
    // count is 8. The cap at the height avoids empty bands, and the floor of 1 keeps Begin from
    // dividing by zero.
    bands.count = static_cast<int32_t>(std::clamp<int64_t>(
        std::min<int64_t>(bySize, ThreadsPerImage()), 1, std::max(bands.height, 1)));
    return bands;
}

void RunBands(const RowBands& bands, const std::function<void(int32_t, int32_t, int32_t)>& body) {
    // The band count already respects the thread limit, so it serves as both arguments. A height
    // of 0 still calls the body once, with an empty range.
    ImagePool::Shared().Run(bands.count, bands.count, [&](int32_t band, int32_t) {
        body(band, bands.Begin(band), bands.End(band));
    });
}

}  // namespace Tq::Common
