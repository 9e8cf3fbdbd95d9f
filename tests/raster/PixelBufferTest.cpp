#include "libs/raster/PixelBuffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <thread>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "libs/raster/Bitmap.h"

namespace Tq::Raster {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool AllZero(const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

class AllocatePixelsSizes : public ::testing::TestWithParam<std::size_t> {};

// Both kinds of block: zero-filled even when the memory is reused, and aligned as promised.
TEST_P(AllocatePixelsSizes, ZeroFilledAndAligned) {
    const std::size_t bytes = GetParam();
    const std::size_t alignment = bytes >= kMiB ? 2 * kMiB : 64;
    for (int round = 0; round < 3; ++round) {
        auto* p = static_cast<uint8_t*>(AllocatePixels(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << "bytes " << bytes;
        ASSERT_TRUE(AllZero(p, bytes)) << "bytes " << bytes << " round " << round;
        std::memset(p, 0xA5, bytes);  // dirty it, so that reuse would show
        FreePixels(p, bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AllocatePixelsSizes,
                         ::testing::Values(1, 3, 63, 64, 65, 4096, kMiB - 1, kMiB, kMiB + 1,
                                           2 * kMiB, 3 * kMiB + 5));

TEST(AllocatePixels, ZeroBytesGiveNullAndFreeIgnoresNull) {
    EXPECT_EQ(AllocatePixels(0), nullptr);
    FreePixels(nullptr, 0);
    FreePixels(nullptr, 8 * kMiB);
}

TEST(AllocatePixels, ImpossibleSizesThrowBadAlloc) {
    for (const std::size_t bytes : {SIZE_MAX, SIZE_MAX - kMiB, SIZE_MAX - 4 * kMiB + 1,
                                    std::size_t{1} << 62, std::size_t{1} << 56}) {
        EXPECT_THROW(AllocatePixels(bytes), std::bad_alloc) << bytes;
    }
}

TEST(PixelAllocator, VectorIsZeroFilledAndCountOverflowIsRefused) {
    std::vector<uint8_t, PixelAllocator<uint8_t>> bytes(3 * kMiB);
    EXPECT_TRUE(AllZero(bytes.data(), bytes.size()));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % (2 * kMiB), 0u);

    PixelAllocator<uint64_t> wide;
    EXPECT_THROW((void)wide.allocate(SIZE_MAX / 4), std::bad_alloc);
}

TEST(PixelBuffer, MoveHandsOverTheBlock) {
    PixelBuffer a(100);
    a.data()[5] = 7;
    uint8_t* const block = a.data();
    PixelBuffer b(std::move(a));
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(b.size(), 100u);
    EXPECT_EQ(a.data(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.size(), 0u);

    PixelBuffer c(2 * kMiB);
    c = std::move(b);  // frees c's large block
    EXPECT_EQ(c.data(), block);
    EXPECT_EQ(c.data()[5], 7);
    PixelBuffer& alias = c;
    c = std::move(alias);  // self-move keeps the block
    EXPECT_EQ(c.data(), block);
}

// Whether the page at p is mapped at all: msync refuses unmapped memory with ENOMEM.
bool Mapped(void* p) {
    return ::msync(p, 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

// A freed large block comes back to the next request of the same mapped size on this thread:
// as it was for a caller that overwrites it, zero-filled for everyone else.
TEST(PixelCache, ReusesTheLastFreedLargeBlockOfTheThread) {
    ReleaseCachedPixels();
    const std::size_t bytes = 3 * kMiB + 5;
    auto* first = static_cast<uint8_t*>(AllocatePixels(bytes));
    std::memset(first, 0xA5, bytes);
    FreePixels(first, bytes);

    // Another size within the same 2 MiB rounding gets it too.
    auto* dirty = static_cast<uint8_t*>(AllocatePixelsForOverwrite(4 * kMiB));
    EXPECT_EQ(dirty, first);
    EXPECT_EQ(dirty[100], 0xA5);
    FreePixels(dirty, 4 * kMiB);

    auto* zeroed = static_cast<uint8_t*>(AllocatePixels(bytes));
    EXPECT_EQ(zeroed, first);
    EXPECT_TRUE(AllZero(zeroed, bytes));

    // While it is in use, a request gets a fresh block; a different mapped size never reuses.
    auto* other = static_cast<uint8_t*>(AllocatePixelsForOverwrite(bytes));
    EXPECT_NE(other, first);
    EXPECT_TRUE(AllZero(other, bytes));
    FreePixels(zeroed, bytes);
    auto* larger = static_cast<uint8_t*>(AllocatePixelsForOverwrite(5 * kMiB));
    EXPECT_NE(larger, first);
    EXPECT_TRUE(AllZero(larger, 5 * kMiB));

    // Only the last freed block is kept: freeing `other` returns `first` to the system.
    FreePixels(other, bytes);
    EXPECT_FALSE(Mapped(first));
    FreePixels(larger, 5 * kMiB);
    EXPECT_FALSE(Mapped(other));
    ReleaseCachedPixels();
    EXPECT_FALSE(Mapped(larger));
}

TEST(PixelCache, BlocksAreKeptPerThreadAndReleasedAtItsExit) {
    ReleaseCachedPixels();
    const std::size_t bytes = 2 * kMiB;
    void* freedThere = nullptr;
    std::thread worker([&] {
        freedThere = AllocatePixels(bytes);
        FreePixels(freedThere, bytes);
        EXPECT_TRUE(Mapped(freedThere));  // kept for this thread's next image
    });
    worker.join();
    EXPECT_FALSE(Mapped(freedThere));

    // Freed on this thread, it is not handed to another one.
    void* here = AllocatePixels(bytes);
    FreePixels(here, bytes);
    std::thread other([&] {
        void* there = AllocatePixelsForOverwrite(bytes);
        EXPECT_NE(there, here);
        FreePixels(there, bytes);
    });
    other.join();
    EXPECT_EQ(AllocatePixelsForOverwrite(bytes), here);
    FreePixels(here, bytes);
    ReleaseCachedPixels();
}

TEST(PixelCache, BitmapForOverwriteHasTheLayoutOfAnOrdinaryOne) {
    for (const PixelFormat format : {PixelFormat::Format24bppRgb, PixelFormat::Format8bppIndexed,
                                     PixelFormat::Format32bppArgb}) {
        const Bitmap ordinary(1501, 777, format);
        {
            Bitmap dirty(1501, 777, format);
            std::memset(dirty.Bits(), 0x5A, static_cast<std::size_t>(dirty.Stride()) * 777);
        }
        const Bitmap reused(1501, 777, format, forOverwrite);
        EXPECT_EQ(reused.Width(), ordinary.Width());
        EXPECT_EQ(reused.Height(), ordinary.Height());
        EXPECT_EQ(reused.Stride(), ordinary.Stride());
        EXPECT_EQ(reused.Format(), ordinary.Format());
        EXPECT_EQ(reused.Palette(), ordinary.Palette());
        EXPECT_EQ(reused.Bits()[0], 0x5A);  // the freed image's block, not cleared again
        EXPECT_THROW(Bitmap(0, 5, format, forOverwrite), std::invalid_argument);
    }
    ReleaseCachedPixels();
}

}  // namespace
}  // namespace Tq::Raster
