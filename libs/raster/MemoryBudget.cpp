#include "libs/raster/MemoryBudget.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "libs/raster/PixelBuffer.h"

namespace Tq::Raster {

namespace {

std::size_t DefaultTotal() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return MemoryBudget::kMinTotal;
    }
    const auto half = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize);
    return std::max(half, MemoryBudget::kMinTotal);
}

struct State {
    std::mutex mutex;
    std::condition_variable released;
    std::size_t total = DefaultTotal();
    std::size_t held = 0;
    std::size_t peak = 0;
    // Admitting tickets by the thread that took them: a thread never waits for its own.
    std::map<unsigned long, std::size_t> admittingByThread;
    std::size_t admitting = 0;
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

MemoryTicket MemoryBudget::Reserve(std::size_t bytes, bool admitting) {
    State& state = TheState();
    const unsigned long me = ThisThread();
    std::unique_lock lock(state.mutex);
    while (admitting) {
        const std::size_t kept = KeptPixelBytes();
        if (state.held + kept + bytes <= state.total || state.held + kept < state.held) {
            break;
        }
        // Blocks kept for reuse go back to the system before anything else is decided: they are
        // resident, and nobody else will free them.
        if (kept != 0) {
            lock.unlock();
            ReleaseKeptPixels();
            lock.lock();
            continue;
        }
        const auto mine = state.admittingByThread.find(me);
        const std::size_t own = mine == state.admittingByThread.end() ? 0 : mine->second;
        if (state.admitting == own) {
            break;  // nothing that another thread will give back
        }
        state.released.wait(lock);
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

}  // namespace Tq::Raster
