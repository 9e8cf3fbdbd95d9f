#include "libs/raster/MemoryBudget.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "libs/raster/PixelBuffer.h"

namespace Tq::Raster {

namespace {

// The first number in the file at `path`, or nullopt ("max", absent, unreadable).
std::optional<std::size_t> ReadNumber(const std::string& path) {
    std::ifstream in(path);
    unsigned long long value = 0;
    if (!(in >> value)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

// The value of a "Key:   N kB" line of /proc/self/status, in bytes.
std::optional<std::size_t> StatusBytes(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ':') {
            return static_cast<std::size_t>(
                       std::strtoull(line.c_str() + key.size() + 1, nullptr, 10)) *
                   1024;
        }
    }
    return std::nullopt;
}

// Where the cgroup files are read: the mounted tree and the process's own membership.
struct CgroupFiles {
    std::string root = "/sys/fs/cgroup";
    std::string self = "/proc/self/cgroup";
};

std::mutex cgroupFilesMutex;
CgroupFiles& TheCgroupFiles() {
    static CgroupFiles files;
    return files;
}

// The group above `path` ("/a/b" -> "/a" -> "/").
std::string ParentGroup(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The value of the "key N" line of a memory.stat file.
std::optional<std::size_t> StatValue(const std::string& file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ' ') {
            return static_cast<std::size_t>(
                std::strtoull(line.c_str() + key.size() + 1, nullptr, 10));
        }
    }
    return std::nullopt;
}

// The memory limits that bound the process, each with the use it counts: those of its cgroup and
// of every ancestor (a systemd slice or a container runtime's parent group limits it as well):
// v2 memory.max with memory.current, v1 memory.limit_in_bytes with memory.usage_in_bytes and
// v1's hierarchical_memory_limit (memory.stat), the smallest limit of the ancestors as v1 sees it.
std::vector<std::pair<std::size_t, std::size_t>> CgroupLimits() {
    CgroupFiles files;
    {
        const std::lock_guard lock(cgroupFilesMutex);
        files = TheCgroupFiles();
    }
    std::vector<std::pair<std::size_t, std::size_t>> limits;
    std::ifstream in(files.self);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) {
            continue;
        }
        std::string base;
        std::string limitFile;
        std::string usageFile;
        const bool v1 = !(line.compare(0, first, "0") == 0 && controllers.empty());
        if (!v1) {
            base = files.root;
            limitFile = "/memory.max";
            usageFile = "/memory.current";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            base = files.root + "/memory";
            limitFile = "/memory.limit_in_bytes";
            usageFile = "/memory.usage_in_bytes";
        } else {
            continue;
        }
        const auto dirOf = [&base](const std::string& group) {
            return group == "/" ? base : base + group;
        };
        if (v1) {
            if (const auto limit =
                    StatValue(dirOf(path) + "/memory.stat", "hierarchical_memory_limit")) {
                limits.emplace_back(*limit, ReadNumber(dirOf(path) + usageFile).value_or(0));
            }
        }
        for (std::string group = path;; group = ParentGroup(group)) {
            if (const auto limit = ReadNumber(dirOf(group) + limitFile)) {
                limits.emplace_back(*limit, ReadNumber(dirOf(group) + usageFile).value_or(0));
            }
            if (group == "/") {
                break;
            }
        }
    }
    return limits;
}

}  // namespace

namespace {

// The address space that the threads still to start will reserve whatever their images take:
// a stack each (one a core, counted up to 16) and the malloc arenas FitProcessLimits leaves
// (64 MiB each).
std::size_t LaterAddressSpace() {
    constexpr std::size_t kArenaReserve = std::size_t{64} << 20;
    rlimit stack{};
    const std::size_t stackBytes =
        ::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
            ? static_cast<std::size_t>(stack.rlim_cur)
            : std::size_t{8} << 20;
    const std::size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    return MemoryBudget::kArenasUnderLimit * kArenaReserve + threads * stackBytes;
}

}  // namespace

bool MemoryBudget::UnderAddressLimit() {
    rlimit limit{};
    return (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ||
           (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY);
}

void MemoryBudget::FitProcessLimits() {
    // Each thread's malloc arena reserves 64 MiB of address space: eight workers' arenas alone
    // would use up a limit of half a gigabyte that their images fit in.
    if (UnderAddressLimit()) {
        ::mallopt(M_ARENA_MAX, kArenasUnderLimit);
    }
    SetTotal(DefaultTotal());
}

std::size_t MemoryBudget::DefaultTotal() {
    std::size_t total = kMinTotal;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        total = std::max(static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize),
                         kMinTotal);
    }
    // A limit counts what the process already uses and much besides the decoded images (stacks,
    // the allocator's arenas, encoders), so only half of what is left under it is handed out.
    auto within = [&total](std::size_t limit, std::size_t used) {
        total = std::min(total, limit > used ? (limit - used) / 2 : 0);
    };
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        within(limit.rlim_cur, StatusBytes("VmSize").value_or(0) + LaterAddressSpace());
    }
    if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        within(limit.rlim_cur, StatusBytes("VmData").value_or(0));
    }
    for (const auto& [groupLimit, used] : CgroupLimits()) {
        within(groupLimit, used);
    }
    return total;
}

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable released;
    std::size_t total = MemoryBudget::DefaultTotal();
    std::size_t held = 0;
    std::size_t peak = 0;
    // Admitting tickets by the thread that took them: a thread never waits for its own.
    std::map<unsigned long, std::size_t> admittingByThread;
    std::size_t admitting = 0;
    // Threads waiting for room: a thread whose every other holder waits goes ahead.
    std::set<unsigned long> waiting;
};

// Never destroyed: tickets may be released by threads that outlive static destruction.
State& TheState() {
    static State* const state = new State;
    return *state;
}

unsigned long ThisThread() {
    return static_cast<unsigned long>(::pthread_self());
}

}  // namespace

MemoryTicket::~MemoryTicket() {
    Release();
}

MemoryTicket::MemoryTicket(MemoryTicket&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      admitting_(std::exchange(other.admitting_, false)),
      thread_(other.thread_) {}

MemoryTicket& MemoryTicket::operator=(MemoryTicket&& other) noexcept {
    if (this != &other) {
        Release();
        owner_ = std::exchange(other.owner_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        admitting_ = std::exchange(other.admitting_, false);
        thread_ = other.thread_;
    }
    return *this;
}

void MemoryTicket::Release() noexcept {
    if (owner_ == nullptr) {
        return;
    }
    // The state the ticket came from, even when released by another copy of this code (the
    // image module links its own).
    State& state = *static_cast<State*>(owner_);
    {
        const std::lock_guard lock(state.mutex);
        state.held -= bytes_;
        if (admitting_) {
            state.admitting -= bytes_;
            const auto it = state.admittingByThread.find(thread_);
            if (it != state.admittingByThread.end() && (it->second -= bytes_) == 0) {
                state.admittingByThread.erase(it);
            }
        }
    }
    state.released.notify_all();
    owner_ = nullptr;
    bytes_ = 0;
    admitting_ = false;
}

void MemoryBudget::SetCgroupFilesForTesting(const std::string& root, const std::string& self) {
    const std::lock_guard lock(cgroupFilesMutex);
    TheCgroupFiles() = root.empty() ? CgroupFiles{} : CgroupFiles{root, self};
}

std::size_t MemoryBudget::Total() {
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    return state.total;
}

void MemoryBudget::SetTotal(std::size_t bytes) {
    State& state = TheState();
    {
        const std::lock_guard lock(state.mutex);
        state.total = bytes;
    }
    state.released.notify_all();
}

std::size_t MemoryBudget::Held() {
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    return state.held;
}

std::size_t MemoryBudget::PeakHeld() {
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    return state.peak;
}

void MemoryBudget::ResetPeak() {
    State& state = TheState();
    const std::lock_guard lock(state.mutex);
    state.peak = state.held;
}

namespace {

// Waits, with `lock` held on state.mutex, until `bytes` more fit the total, or until no other
// thread that holds an admitting share can give any back: none holds one, or every one of them
// waits itself (each is then stuck on the others, and the last to come goes ahead, alone over
// the budget rather than never).
void WaitForRoom(State& state, std::unique_lock<std::mutex>& lock, std::size_t bytes,
                 unsigned long me) {
    while (true) {
        const std::size_t kept = KeptPixelBytes();
        if (state.held + kept + bytes <= state.total || state.held + kept < state.held) {
            return;
        }
        // Blocks kept for reuse go back to the system before anything else is decided: they are
        // resident, and nobody else will free them.
        if (kept != 0) {
            lock.unlock();
            ReleaseKeptPixels();
            lock.lock();
            continue;
        }
        const bool othersWait =
            std::all_of(state.admittingByThread.begin(), state.admittingByThread.end(),
                        [&](const auto& holder) {
                            return holder.first == me || state.waiting.count(holder.first) != 0;
                        });
        if (othersWait) {
            return;
        }
        state.waiting.insert(me);
        // Another waiter may now find every holder waiting.
        state.released.notify_all();
        state.released.wait(lock);
        state.waiting.erase(me);
    }
}

}  // namespace

MemoryTicket MemoryBudget::Reserve(std::size_t bytes, bool admitting) {
    State& state = TheState();
    const unsigned long me = ThisThread();
    std::unique_lock lock(state.mutex);
    if (admitting) {
        WaitForRoom(state, lock, bytes, me);
    }
    state.held += bytes;
    state.peak = std::max(state.peak, state.held);
    MemoryTicket ticket;
    ticket.owner_ = &state;
    ticket.bytes_ = bytes;
    ticket.thread_ = me;
    if (admitting) {
        ticket.admitting_ = true;
        state.admitting += bytes;
        state.admittingByThread[me] += bytes;
    }
    return ticket;
}

void MemoryBudget::Grow(MemoryTicket& ticket, std::size_t bytes, bool admitting) {
    if (ticket.owner_ == nullptr || ticket.thread_ != ThisThread() ||
        ticket.admitting_ != admitting) {
        MemoryTicket grown = Reserve(bytes, admitting);
        ticket = std::move(grown);
        return;
    }
    if (bytes <= ticket.bytes_) {
        return;
    }
    State& state = *static_cast<State*>(ticket.owner_);
    const unsigned long me = ticket.thread_;
    const std::size_t extra = bytes - ticket.bytes_;
    std::unique_lock lock(state.mutex);
    if (admitting) {
        WaitForRoom(state, lock, extra, me);
        state.admitting += extra;
        state.admittingByThread[me] += extra;
    }
    state.held += extra;
    state.peak = std::max(state.peak, state.held);
    ticket.bytes_ = bytes;
}

}  // namespace Tq::Raster
