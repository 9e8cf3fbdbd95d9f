#pragma once

#include <cstddef>
#include <string>

namespace Tq::Raster {

// A share of the process-wide memory budget for decoded images, held for as long as the image
// it was taken for lives (a Bitmap keeps it with its buffer). Move-only; releasing it wakes the
// threads that wait for room.
class MemoryTicket {
  public:
    MemoryTicket() = default;
    ~MemoryTicket();
    MemoryTicket(MemoryTicket&& other) noexcept;
    MemoryTicket& operator=(MemoryTicket&& other) noexcept;
    MemoryTicket(const MemoryTicket&) = delete;
    MemoryTicket& operator=(const MemoryTicket&) = delete;

    std::size_t Bytes() const { return bytes_; }
    bool Admitting() const { return admitting_; }

  private:
    friend struct MemoryBudget;
    void Release() noexcept;

    void* owner_ = nullptr;  // the budget state it was taken from
    std::size_t bytes_ = 0;
    bool admitting_ = false;
    unsigned long thread_ = 0;  // the thread that took it
};

// The process-wide budget for decoded images held at once: the tickets alive plus the large
// blocks that threads keep for reuse (PixelBuffer.h). The total is half the physical memory, at
// least kMinTotal, but no more than half of what is left under each limit the process runs
// in (RLIMIT_AS, RLIMIT_DATA, the memory limit of the process's cgroup and of every group above
// it, v1 or v2), so that under a low limit more
// loads wait instead of failing; under RLIMIT_AS what is left is counted after the stacks and
// malloc arenas of the threads still to start. Tests may set another.
//
// Admission: Reserve(bytes, true) waits while the tickets held plus `bytes` would pass the total,
// so that N workers never hold more decoded images than it allows. It never waits for itself or
// for nothing: it goes ahead when no other thread holds an admitting ticket, or when every
// thread that holds one waits too (a single image larger than the free budget then runs alone,
// and a load that fits alone always proceeds), so that no set of waiters can deadlock. Before
// waiting, the blocks kept for reuse by every thread are returned to the system. Reserve(bytes,
// false) counts the bytes at once: for loads that must not wait (the viewer's), which others
// then do not wait for either.
struct MemoryBudget {
    MemoryBudget() = delete;

    static constexpr std::size_t kMinTotal = std::size_t{1} << 30;

    // The total as the process starts it: from the physical memory and the limits above.
    static std::size_t DefaultTotal();
    // The cgroup files that DefaultTotal reads, for tests: a tree standing for /sys/fs/cgroup
    // and a file standing for /proc/self/cgroup; an empty `root` puts the real ones back.
    static void SetCgroupFilesForTesting(const std::string& root, const std::string& self);
    // Whether RLIMIT_AS or RLIMIT_DATA limits the process.
    static bool UnderAddressLimit();
    // For a process about to start many threads: under an address-space limit, lets malloc keep
    // at most kArenasUnderLimit arenas, then sets the total to DefaultTotal() as it now stands.
    static constexpr int kArenasUnderLimit = 2;
    static void FitProcessLimits();
    static std::size_t Total();
    static void SetTotal(std::size_t bytes);
    // Bytes of the tickets alive, and the most they have been since ResetPeak.
    static std::size_t Held();
    static std::size_t PeakHeld();
    static void ResetPeak();

    static MemoryTicket Reserve(std::size_t bytes, bool admitting);
    // Makes `ticket` (taken by this thread) `bytes` large, waiting for the difference as Reserve
    // waits, without ever giving back what it holds meanwhile: a load whose share grows from its
    // file to its image keeps the file counted while it waits. A ticket of another thread or
    // kind is replaced by a new one.
    static void Grow(MemoryTicket& ticket, std::size_t bytes, bool admitting);
};

}  // namespace Tq::Raster
