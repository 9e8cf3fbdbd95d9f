#include "libs/raster/PixelBuffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TQ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TQ_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace Tq::Raster {

namespace {

// The block size from which the kernel is asked for huge pages, and their size. A block of this
// size or more always comes from mmap, so FreePixels can tell the two kinds apart by size alone.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Alignment of small blocks: a cache line, enough for any vector load.
constexpr std::size_t kSmallAlign = 64;

std::size_t MappedSize(std::size_t bytes) {
    // Caller has checked that this does not overflow.
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* MapLarge(std::size_t bytes) {
    // Room for the rounded block plus one huge page of slack, so that a 2 MiB boundary lies
    // inside; the unaligned head and the tail are returned at once.
    if (bytes > SIZE_MAX - 2 * kHugePage) {
        throw std::bad_alloc();
    }
    const std::size_t size = MappedSize(bytes);
    const std::size_t span = size + kHugePage;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t head = aligned - start;
    const std::size_t tail = span - head - size;
    if (head != 0) {
        ::munmap(raw, head);
    }
    if (tail != 0) {
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
    void* block = reinterpret_cast<void*>(aligned);
#ifdef TQ_ADDRESS_SANITIZER
    // AddressSanitizer does not clear the shadow of memory unmapped behind its back. In a forked
    // child, the parent's other threads still count as running and their stacks' redzones as
    // poisoned, yet the child's libc unmaps those stacks and the kernel may hand the range out
    // here: a fresh mapping is addressable whatever that stale shadow says.
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
#ifdef MADV_HUGEPAGE
    // Refusal (no transparent huge pages here) leaves ordinary pages: still correct, only slower.
    (void)::madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;  // anonymous mappings are zero-filled
}

// The large block each thread keeps for reuse. Plain data, so that it stays usable while the
// thread's other objects are destroyed at its exit; CacheCloser gives the block back then. Every
// thread's block is listed in one registry, so that the memory budget can return them all; the
// registry's mutex guards every slot.
struct CachedBlock {
    void* block;
    std::size_t mappedSize;
    bool closed;      // the thread is ending: nothing more is kept
    bool registered;  // listed in the registry
};
thread_local CachedBlock cached{nullptr, 0, false, false};

struct Registry {
    std::mutex mutex;
    std::vector<CachedBlock*> slots;
    std::atomic<std::size_t> keptBytes{0};
};
// Never destroyed: threads may end after static destruction.
Registry& TheRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
}

// Empties a slot; the registry's mutex is held.
void EmptySlot(Registry& registry, CachedBlock& slot) noexcept {
    if (slot.block != nullptr) {
        ::munmap(slot.block, slot.mappedSize);
        registry.keptBytes -= slot.mappedSize;
        slot.block = nullptr;
        slot.mappedSize = 0;
    }
}

struct CacheCloser {
    ~CacheCloser() {
        Registry& registry = TheRegistry();
        const std::lock_guard lock(registry.mutex);
        EmptySlot(registry, cached);
        cached.closed = true;
        if (cached.registered) {
            std::erase(registry.slots, &cached);
            cached.registered = false;
        }
    }
};
thread_local CacheCloser cacheCloser;

void* TakeCached(std::size_t mappedSize) {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    if (cached.block == nullptr) {
        return nullptr;
    }
    if (cached.mappedSize != mappedSize) {
        // Another size: the kept block would be replaced at the next free anyway, and keeping
        // it meanwhile would hold two large blocks at once.
        EmptySlot(registry, cached);
        return nullptr;
    }
    registry.keptBytes -= mappedSize;
    cached.mappedSize = 0;
    return std::exchange(cached.block, nullptr);
}

// Keeps a freed large block in place of the one kept so far, which is returned.
void KeepOrUnmap(void* block, std::size_t mappedSize) noexcept {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    if (cached.closed) {
        ::munmap(block, mappedSize);
        return;
    }
    static_cast<void>(&cacheCloser);  // constructs it, so that the thread's exit releases
    if (!cached.registered) {
        try {
            registry.slots.push_back(&cached);
        } catch (...) {
            ::munmap(block, mappedSize);
            return;
        }
        cached.registered = true;
    }
    EmptySlot(registry, cached);
    cached.block = block;
    cached.mappedSize = mappedSize;
    registry.keptBytes += mappedSize;
}

void* AllocateLarge(std::size_t bytes, bool zeroed) {
    if (bytes > SIZE_MAX - 2 * kHugePage) {
        throw std::bad_alloc();
    }
    if (void* block = TakeCached(MappedSize(bytes))) {
        if (zeroed) {
            std::memset(block, 0, bytes);
        }
        return block;
    }
    return MapLarge(bytes);
}

}  // namespace

void ReleaseCachedPixels() noexcept {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    EmptySlot(registry, cached);
}

std::size_t KeptPixelBytes() noexcept {
    return TheRegistry().keptBytes.load();
}

void ReleaseKeptPixels() noexcept {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    for (CachedBlock* slot : registry.slots) {
        EmptySlot(registry, *slot);
    }
}

void* AllocatePixelsForOverwrite(std::size_t bytes) {
    if (bytes >= kLargeBlock) {
        return AllocateLarge(bytes, false);
    }
    return AllocatePixels(bytes);
}

void* AllocatePixels(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    if (bytes >= kLargeBlock) {
        return AllocateLarge(bytes, true);
    }
    const std::size_t size = (bytes + kSmallAlign - 1) / kSmallAlign * kSmallAlign;
    void* block = std::aligned_alloc(kSmallAlign, size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(block, 0, size);
    return block;
}

void FreePixels(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) {
        return;
    }
    if (bytes >= kLargeBlock) {
        KeepOrUnmap(block, MappedSize(bytes));
    } else {
        std::free(block);
    }
}

PixelBuffer::PixelBuffer(std::size_t bytes)
    : data_(static_cast<uint8_t*>(AllocatePixels(bytes))), size_(bytes) {}

PixelBuffer::PixelBuffer(std::size_t bytes, ForOverwriteTag)
    : data_(static_cast<uint8_t*>(AllocatePixelsForOverwrite(bytes))), size_(bytes) {}

PixelBuffer::~PixelBuffer() {
    FreePixels(data_, size_);
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        FreePixels(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace Tq::Raster
