#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace Tq::Raster {

// Large pixel blocks are asked from the kernel aligned to 2 MiB with MADV_HUGEPAGE: touching a
// fresh huge-page block costs a thirtieth of touching 4 KiB pages. Small blocks, and systems
// that refuse huge pages, fall back silently to ordinary memory.
//
// Every block is returned zero-filled, aligned to 2 MiB when it is 1 MiB or larger and to 64
// bytes otherwise. Zero bytes give nullptr. Throws std::bad_alloc when memory is exhausted or
// the size cannot be represented. FreePixels takes the size that was asked for (it tells the
// two kinds of block apart by it); nullptr is ignored.
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* block, std::size_t bytes) noexcept;

// Each thread keeps the last large block it freed, and its next large request of the same
// mapped size (sizes rounded up to 2 MiB) gets that block back (a request of another size
// returns it to the system first): a batch that handles one photo
// after another on a worker then touches no fresh memory, whose page faults are slow. An
// ordinary request zero-fills the reused block; AllocatePixelsForOverwrite, for a caller that
// writes every byte before reading any, hands it over as it is. Alignment and the rules of
// FreePixels are the same for both. ReleaseCachedPixels returns this thread's kept block to the
// system (a thread's exit does so too).
void* AllocatePixelsForOverwrite(std::size_t bytes);
void ReleaseCachedPixels() noexcept;
// The blocks kept for reuse by all threads: their total size, and their return to the system
// (the memory budget asks for that before a load waits for room).
std::size_t KeptPixelBytes() noexcept;
void ReleaseKeptPixels() noexcept;

// Asks a PixelBuffer or Bitmap for a block whose bytes the caller overwrites entirely.
struct ForOverwriteTag {
    explicit ForOverwriteTag() = default;
};
inline constexpr ForOverwriteTag forOverwrite{};

// Owns one block of AllocatePixels.
class PixelBuffer {
  public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t bytes);
    PixelBuffer(std::size_t bytes, ForOverwriteTag);
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// std allocator over AllocatePixels for byte arrays such as the intensity image. Elements are
// default-initialised (not zeroed again): the block is already zero-filled.
template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(AllocatePixels(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) {
        return true;
    }
};

}  // namespace Tq::Raster
