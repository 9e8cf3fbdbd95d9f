#include "libs/raster/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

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

}  // namespace
}  // namespace Tq::Raster
