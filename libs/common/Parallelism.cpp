/*
 * Decides how many threads work on one image and runs the work in bands of rows. SplitRows takes
 * its thread limit from ThreadsPerImage, which is the count set by the caller or else
 * AvailableCores, the smaller of the CPU affinity and the cgroup quota. RunBands then calls the
 * body once per band and returns when all bands have ended. The state shared between calls is the
 * atomic thread setting and the quota, which is read once per process.
 */
#include "libs/common/Parallelism.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace Tq::Common {

namespace {

// 0 means that no count is set. Relaxed access is enough because the number guards no other data.
std::atomic<int32_t> threadsSet{0};

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::string text;
    std::getline(in, text);
    return text;
}

std::optional<int64_t> ParseWhole(std::string_view text) {
    int64_t v = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be a number: "max", an empty text or a trailing blank gives nullopt.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

int32_t CoresFromQuota(int64_t quota, int64_t period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    // Rounds up, so a quota of 150000 in a period of 100000 counts as 2 cores.
    const int64_t cores = (quota + period - 1) / period;
    return static_cast<int32_t>(std::clamp<int64_t>(cores, 1, 1 << 20));
}

// Tighter of two limits where 0 means none.
int32_t Tighter(int32_t a, int32_t b) {
    return a == 0 ? b : (b == 0 ? a : std::min(a, b));
}

// `relative` ("/a/b") and each of its parents up to "/", deepest first: a limit may sit on any
// of them, and inside a container the group's own path may not exist under the mount.
std::vector<std::string> GroupAndParents(std::string relative) {
    std::vector<std::string> groups;
    // Callers append "/cpu.max" and the like, so trailing slashes go first. "/a/b" yields "/a/b",
    // "/a" and "", the last being the mount itself.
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
    // Initialised once, even with several threads calling; a quota changed later is not noticed.
    static const int32_t quota = CgroupCpuQuota();
    return quota;
}

}  // namespace

int32_t CoresFromCpuMax(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return 0;
    }
    const auto quota = ParseWhole(text.substr(0, blank));
    const auto period = ParseWhole(text.substr(blank + 1));
    // "250000 100000" gives 3; "max 100000" fails to parse as a quota and gives 0, no limit.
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
        // Everything after the second colon is the path, so a path may hold colons itself.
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
        // Compares whole names, so "cpuset" or "cpuacct" does not pass for "cpu". At the last name
        // find returns npos, which min turns into the end of the text.
        for (std::size_t at = 0; at <= controllers.size();) {
            const auto comma = std::min(controllers.find(',', at), controllers.size());
            cpu = cpu || controllers.compare(at, comma - at, "cpu") == 0;
            at = comma + 1;
        }
        if (!cpu) {
            continue;
        }
        // Both folder names are tried. Meeting the same limit twice does no harm, as only the
        // tightest is kept.
        for (const auto& mount : {cgroupRoot + "/" + controllers, cgroupRoot + "/cpu"}) {
            for (const auto& group : GroupAndParents(path)) {
                const auto quota = ReadSmallFile(mount + group + "/cpu.cfs_quota_us");
                const auto period = ReadSmallFile(mount + group + "/cpu.cfs_period_us");
                const auto q = quota ? ParseWhole(*quota) : std::nullopt;
                const auto p = period ? ParseWhole(*period) : std::nullopt;
                if (q && p) {
                    // A quota of -1 parses, but CoresFromQuota turns it into 0, which Tighter
                    // ignores.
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
    // Reached when the affinity call fails; hardware_concurrency may itself return 0 for unknown,
    // hence the final 1.
    if (cores <= 0) {
        const unsigned n = std::thread::hardware_concurrency();
        cores = n > 0 ? static_cast<int32_t>(n) : 1;
    }
    const int32_t quota = QuotaOfCores();
    return quota > 0 ? std::min(cores, quota) : cores;
}

int32_t ThreadsPerImage() {
    const int32_t set = threadsSet.load(std::memory_order_relaxed);
    return set > 0 ? set : AvailableCores();
}

int32_t SetThreadsPerImage(int32_t threads) {
    // Negative counts become 0, back to automatic. The previous setting is returned, so a caller
    // can restore it.
    return threadsSet.exchange(std::max(threads, 0), std::memory_order_relaxed);
}

RowBands SplitRows(int32_t height, int64_t rowBytes) {
    RowBands bands;
    bands.height = std::max(height, 0);
    const int64_t bytes = int64_t{bands.height} * std::max<int64_t>(rowBytes, 1);
    const int64_t bySize = std::max<int64_t>(1, bytes / kMinBandBytes);
    // The count is limited by size, threads and rows: data of five times kMinBandBytes with 8
    // threads gives 5 bands if there are that many rows. An empty image still gets one band.
    bands.count = static_cast<int32_t>(std::clamp<int64_t>(
        std::min<int64_t>(bySize, ThreadsPerImage()), 1, std::max(bands.height, 1)));
    return bands;
}

// The body runs on several threads at once, so bands must not write to the same data without their
// own locking.
void RunBands(const RowBands& bands, const std::function<void(int32_t, int32_t, int32_t)>& body) {
    std::exception_ptr first;
    std::mutex firstMutex;
    const auto run = [&](int32_t band) {
        try {
            body(band, bands.Begin(band), bands.End(band));
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is caught
            // here. The first one is kept and the other bands still run.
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
                // When no thread can be started, the band is kept for the calling thread, so no
                // rows are skipped.
                inline_.push_back(band);
            }
        }
        // The calling thread does band 0 itself, so a single band starts no thread.
        run(0);
        for (const int32_t band : inline_) {
            run(band);
        }
    }
    // The jthreads were joined when the block above closed, so first can be read without the lock.
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace Tq::Common
