#include "libs/common/Parallelism.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Tq::Common {

namespace {

std::atomic<int32_t> threadsSet{0};

}  // namespace

int32_t AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return n;
        }
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

int32_t ThreadsPerImage() {
    const int32_t set = threadsSet.load(std::memory_order_relaxed);
    return set > 0 ? set : AvailableCores();
}

void SetThreadsPerImage(int32_t threads) {
    threadsSet.store(std::max(threads, 0), std::memory_order_relaxed);
}

RowBands SplitRows(int32_t height, int64_t rowBytes) {
    RowBands bands;
    bands.height = std::max(height, 0);
    const int64_t bytes = int64_t{bands.height} * std::max<int64_t>(rowBytes, 1);
    const int64_t bySize = std::max<int64_t>(1, bytes / kMinBandBytes);
    bands.count = static_cast<int32_t>(std::clamp<int64_t>(
        std::min<int64_t>(bySize, ThreadsPerImage()), 1, std::max(bands.height, 1)));
    return bands;
}

void RunBands(const RowBands& bands, const std::function<void(int32_t, int32_t, int32_t)>& body) {
    std::exception_ptr first;
    std::mutex firstMutex;
    const auto run = [&](int32_t band) {
        try {
            body(band, bands.Begin(band), bands.End(band));
        } catch (...) {
            const std::lock_guard lock(firstMutex);
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> threads;
        std::vector<int32_t> inline_;
        for (int32_t band = 1; band < bands.count; ++band) {
            try {
                threads.emplace_back(run, band);
            } catch (const std::system_error&) {
                inline_.push_back(band);
            }
        }
        run(0);
        for (const int32_t band : inline_) {
            run(band);
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace Tq::Common
