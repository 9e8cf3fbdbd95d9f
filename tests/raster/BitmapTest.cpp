/*
 * Checks a pixel buffer class through its public calls: how rows are laid out, what copies and
 * moves carry along, and when a lock is granted or refused. A hand-written table of formats drives
 * both a plain test and a parameterised suite, so layout rules are tried on each listed format.
 * The remaining tests use a few chosen formats and look at ownership, error types and lock state.
 * Most of them pair a failing call with a check that the image is unchanged or unlocked
 * afterwards, because an exception alone would not show that.
 */
#include "libs/raster/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "tests/support/PixelCompare.h"

namespace Tq::Raster {
namespace {

// Expected answers for one format, kept apart from the functions under test so that both cannot be
// wrong in the same way. It is also the parameter type of the suite below.
struct FormatInfo {
    PixelFormat format;
    int bits;
    bool indexed;
    bool alpha;
    // GoogleTest finds this by argument-dependent lookup and uses it to print the parameter;
    // otherwise it would fall back to a dump of the struct's bytes.
    friend void PrintTo(const FormatInfo& f, std::ostream* os) {
        *os << Tq::Test::FormatName(f.format);
    }
};

// Used three times: for the lookup test, as the suite's parameters, and as the list of wrong
// formats to lock with. A format without a row here gets none of that coverage.
const FormatInfo kFormats[] = {
    {PixelFormat::Format1bppIndexed, 1, true, false},
    {PixelFormat::Format4bppIndexed, 4, true, false},
    {PixelFormat::Format8bppIndexed, 8, true, false},
    {PixelFormat::Format16bppGrayScale, 16, false, false},
    {PixelFormat::Format16bppRgb555, 16, false, false},
    {PixelFormat::Format16bppRgb565, 16, false, false},
    {PixelFormat::Format16bppArgb1555, 16, false, true},
    {PixelFormat::Format24bppRgb, 24, false, false},
    {PixelFormat::Format32bppRgb, 32, false, false},
    {PixelFormat::Format32bppArgb, 32, false, true},
    {PixelFormat::Format32bppPArgb, 32, false, true},
    {PixelFormat::Format48bppRgb, 48, false, false},
    {PixelFormat::Format64bppArgb, 64, false, true},
    {PixelFormat::Format64bppPArgb, 64, false, true},
};

TEST(PixelFormat, TableOfEveryFormat) {
    for (const auto& f : kFormats) {
        EXPECT_EQ(BitsPerPixel(f.format), f.bits) << static_cast<int>(f.format);
        EXPECT_EQ(IsIndexed(f.format), f.indexed) << static_cast<int>(f.format);
        EXPECT_EQ(HasAlpha(f.format), f.alpha) << static_cast<int>(f.format);
    }
    // Values outside the table must give 0 and false instead of throwing. The negative one would
    // index in front of an array if the lookup did not check its lower bound.
    for (const auto bad :
         {PixelFormat::Undefined, static_cast<PixelFormat>(99), static_cast<PixelFormat>(-1)}) {
        EXPECT_EQ(BitsPerPixel(bad), 0);
        EXPECT_FALSE(IsIndexed(bad));
        EXPECT_FALSE(HasAlpha(bad));
    }
}

class BitmapFormat : public ::testing::TestWithParam<FormatInfo> {};

// Rows are exactly the pixel bytes rounded up to a multiple of 4, for widths that end on every
// possible remainder; writing every row's pixel bytes through a lock never reaches the next row.
TEST_P(BitmapFormat, StrideIsRowBytesPaddedToFour) {
    const FormatInfo f = GetParam();
    for (int32_t width = 1; width <= 5; ++width) {
        // Rounds up twice, first to whole bytes and then to a multiple of 4. At width 5, 24 bits
        // give 15 bytes and a stride of 16; 1 bit gives (5 + 7) / 8 = 1 byte and a stride of 4.
        const int32_t rowBytes = (width * f.bits + 7) / 8;
        const int32_t expected = (rowBytes + 3) / 4 * 4;
        ASSERT_EQ(Bitmap::StrideFor(width, f.format), expected) << "width " << width;

        const int32_t height = 3;
        Bitmap bmp(width, height, f.format);
        EXPECT_EQ(bmp.Stride(), expected);
        EXPECT_EQ(bmp.Width(), width);
        EXPECT_EQ(bmp.Height(), height);
        EXPECT_EQ(bmp.Format(), f.format);
        EXPECT_FALSE(bmp.IsNull());
        {
            BitmapLock lock(bmp, ImageLockMode::WriteOnly);
            EXPECT_EQ(lock.Stride(), expected);
            EXPECT_EQ(lock.Scan0(), bmp.Bits());
            for (int32_t y = 0; y < height; ++y) {
                // Fills the pixel bytes but not the padding. In sub-byte formats the last byte is
                // written whole, including bits beyond the width.
                std::memset(lock.Scan0() + y * lock.Stride(), 0xFF, rowBytes);
            }
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = bmp.Bits() + y * bmp.Stride();
            for (int32_t i = 0; i < expected; ++i) {
                // The padding must still hold the zeros from construction; 0xFF there would mean
                // that a write had run past its row's pixel bytes.
                ASSERT_EQ(row[i], i < rowBytes ? 0xFF : 0x00)
                    << "width " << width << " row " << y << " byte " << i;
            }
        }
    }
}

TEST_P(BitmapFormat, NewImageIsZeroAndIndexedOnesGetTheGreyRamp) {
    const FormatInfo f = GetParam();
    const Bitmap bmp(7, 5, f.format);
    // Runs over stride times height, so padding bytes must be zero as well as pixels.
    for (int32_t i = 0; i < bmp.Stride() * bmp.Height(); ++i) {
        ASSERT_EQ(bmp.Bits()[i], 0) << i;
    }
    const auto& palette = bmp.Palette();
    // Formats without an index have no palette, and the early return keeps front() and back()
    // below from being called on an empty vector.
    if (!f.indexed) {
        EXPECT_TRUE(palette.empty());
        return;
    }
    // One entry per possible index: 2, 16 or 256 for 1, 4 or 8 bits.
    ASSERT_EQ(palette.size(), std::size_t{1} << f.bits);
    EXPECT_EQ(palette.front(), 0xFF000000u);
    EXPECT_EQ(palette.back(), 0xFFFFFFFFu);
    for (std::size_t i = 1; i < palette.size(); ++i) {
        const uint32_t grey = palette[i] & 0xFF;
        EXPECT_EQ(palette[i], 0xFF000000u | grey << 16 | grey << 8 | grey);
        // Strictly rising from black to white. With 256 entries that forces grey to equal the
        // index; for 4 bits it leaves the size of the steps open.
        EXPECT_GT(grey, palette[i - 1] & 0xFF);
    }
}

TEST_P(BitmapFormat, LockInAnyOtherFormatIsAnInvalidArgument) {
    const FormatInfo f = GetParam();
    const Bitmap bmp(4, 4, f.format);
    for (const auto& other : kFormats) {
        if (other.format == f.format) {
            continue;
        }
        EXPECT_THROW((void)bmp.LockBits({0, 0, 4, 4}, ImageLockMode::ReadOnly, other.format),
                     std::invalid_argument);
    }
    EXPECT_THROW((void)bmp.LockBits({0, 0, 4, 4}, ImageLockMode::ReadOnly, PixelFormat::Undefined),
                 std::invalid_argument);
    // A lock left behind by a refused call would not alter the exceptions above, since bad
    // arguments are reported even on a locked image. It has to be looked for separately.
    EXPECT_FALSE(bmp.IsLocked());
}

// The generator turns the format name into the test's suffix. GoogleTest requires these suffixes
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryFormat, BitmapFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& p) { return Tq::Test::FormatName(p.param.format); });

TEST(Bitmap, GreyRampOfEightBitsIsIndexEqualsGrey) {
    const auto ramp = Bitmap::GreyRamp(PixelFormat::Format8bppIndexed);
    ASSERT_EQ(ramp.size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(ramp[i], 0xFF000000u | i << 16 | i << 8 | i);
    }
    EXPECT_EQ(Bitmap::GreyRamp(PixelFormat::Format1bppIndexed),
              (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu}));
}

TEST(Bitmap, BadSizesAndFormatsAreInvalidArguments) {
    struct Case {
        int32_t width, height;
        PixelFormat format;
    };
    // Each row breaks at least one rule. The 0 x 0 row shows that asking for an empty image is an
    // error and not another way to get a null one.
    const Case cases[] = {
        {0, 1, PixelFormat::Format24bppRgb},    {1, 0, PixelFormat::Format24bppRgb},
        {-1, 5, PixelFormat::Format24bppRgb},   {5, INT32_MIN, PixelFormat::Format24bppRgb},
        {1, 1, PixelFormat::Undefined},         {1, 1, static_cast<PixelFormat>(99)},
        {0, 0, PixelFormat::Format8bppIndexed},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Bitmap(c.width, c.height, c.format), std::invalid_argument)
            << c.width << "x" << c.height;
    }
    EXPECT_THROW((void)Bitmap::StrideFor(0, PixelFormat::Format32bppRgb), std::invalid_argument);
}

// Sizes whose stride or byte count cannot exist are refused before anything is allocated.
TEST(Bitmap, AbsurdSizesThrowBadAlloc) {
    struct Case {
        int32_t width, height;
        PixelFormat format;
    };
    // Width, height and format are each valid here, so the error is bad_alloc and not
    // invalid_argument. In the last row the stride of 2^28 fits in int32, but 2^28 * 2^28 cut to
    // 32 bits is 0, so the byte count needs wider arithmetic.
    const Case cases[] = {
        {INT32_MAX, 1, PixelFormat::Format32bppArgb},             // stride beyond int32
        {INT32_MAX, 1, PixelFormat::Format64bppPArgb},            // width * bits beyond int32
        {INT32_MAX / 4, INT32_MAX, PixelFormat::Format32bppRgb},  // ~2^61 bytes
        {1 << 28, 1 << 28, PixelFormat::Format8bppIndexed},       // 2^56 bytes
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Bitmap(c.width, c.height, c.format), std::bad_alloc)
            << c.width << "x" << c.height;
    }
    EXPECT_THROW((void)Bitmap::StrideFor(INT32_MAX, PixelFormat::Format24bppRgb), std::bad_alloc);
    // The largest width whose stride still fits.
    EXPECT_EQ(Bitmap::StrideFor(INT32_MAX / 4, PixelFormat::Format32bppRgb), INT32_MAX / 4 * 4);
}

// Returns an image whose bytes, padding included, follow a fixed pattern. As 7 is odd, any 256
// consecutive bytes are all different: byte 36 is 253 and byte 37 wraps from 260 to 4. A shifted
// or partial copy therefore shows up.
Bitmap Patterned(int32_t width, int32_t height, PixelFormat format) {
    Bitmap bmp(width, height, format);
    BitmapLock lock(bmp, ImageLockMode::WriteOnly);
    for (int32_t i = 0; i < lock.Stride() * height; ++i) {
        lock.Scan0()[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return bmp;
}

TEST(Bitmap, CopyIsDeepAndKeepsPaletteAndMetadata) {
    Bitmap source = Patterned(5, 3, PixelFormat::Format8bppIndexed);
    // Two entries replace the 256-entry grey ramp, so a copy that rebuilt the default palette for
    // its format would be caught.
    source.SetPalette({0xFF112233u, 0xFF445566u});
    auto metadata = std::make_shared<ImageMetadata>();
    metadata->exif = {'I', 'I', '*', 0};
    source.SetMetadata(metadata);
    const std::vector<uint8_t> before(source.Bits(), source.Bits() + source.Stride() * 3);

    BitmapLock sourceLock(source, ImageLockMode::ReadOnly);  // a locked image copies unlocked
    Bitmap copy(source);
    EXPECT_FALSE(copy.IsLocked());
    EXPECT_NE(copy.Bits(), source.Bits());
    EXPECT_EQ(copy.Width(), 5);
    EXPECT_EQ(copy.Height(), 3);
    EXPECT_EQ(copy.Stride(), source.Stride());
    EXPECT_EQ(copy.Format(), PixelFormat::Format8bppIndexed);
    EXPECT_EQ(copy.Palette(), source.Palette());
    // Metadata is shared, not cloned: both images point to the same object.
    EXPECT_EQ(copy.Metadata().get(), metadata.get());
    EXPECT_EQ(std::vector<uint8_t>(copy.Bits(), copy.Bits() + copy.Stride() * 3), before);

    {
        // Succeeds while the source is still locked, because each image has its own lock state.
        // Clearing the copy must then leave the source's bytes as they were.
        BitmapLock lock(copy, ImageLockMode::WriteOnly);
        std::memset(lock.Scan0(), 0, static_cast<std::size_t>(lock.Stride()) * 3);
    }
    copy.SetPalette({});
    EXPECT_EQ(std::vector<uint8_t>(source.Bits(), source.Bits() + source.Stride() * 3), before);
    EXPECT_EQ(source.Palette().size(), 2u);

    // Starts with another size and format, so assignment has to replace the buffer and its
    // description together. Reading from the locked source is allowed; assigning onto a locked
    // image is not.
    Bitmap assigned(1, 1, PixelFormat::Format24bppRgb);
    assigned = source;
    EXPECT_FALSE(assigned.IsLocked());
    EXPECT_EQ(assigned.Format(), PixelFormat::Format8bppIndexed);
    EXPECT_EQ(std::vector<uint8_t>(assigned.Bits(), assigned.Bits() + assigned.Stride() * 3),
              before);
    EXPECT_EQ(assigned.Palette(), source.Palette());
}

TEST(Bitmap, CopyOfNullIsNull) {
    const Bitmap null;
    EXPECT_TRUE(null.IsNull());
    const Bitmap copy(null);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(copy.Bits(), nullptr);
}

TEST(Bitmap, ShapeCopyForOverwriteTakesAllButThePixelBytes) {
    Bitmap source = Patterned(7, 3, PixelFormat::Format8bppIndexed);
    source.SetPalette({0xFF112233u, 0xFF445566u});
    auto metadata = std::make_shared<ImageMetadata>();
    metadata->xmp = {'<', '/', '>'};
    source.SetMetadata(metadata);
    const BitmapLock sourceLock(source, ImageLockMode::ReadOnly);
    // Nothing is asserted about the new image's pixel bytes, so code using this constructor must
    // write them before reading any.
    const Bitmap shape(source, forOverwrite);
    EXPECT_FALSE(shape.IsLocked());
    EXPECT_NE(shape.Bits(), source.Bits());
    EXPECT_EQ(shape.Width(), 7);
    EXPECT_EQ(shape.Height(), 3);
    EXPECT_EQ(shape.Stride(), source.Stride());
    EXPECT_EQ(shape.Format(), PixelFormat::Format8bppIndexed);
    EXPECT_EQ(shape.Palette(), source.Palette());
    EXPECT_EQ(shape.Metadata().get(), metadata.get());
    EXPECT_TRUE(Bitmap(Bitmap(), forOverwrite).IsNull());
}

// Assigning over a locked image would free the bytes its lock holder is using.
TEST(Bitmap, CopyAssignmentOntoALockedImageIsRefusedAndChangesNothing) {
    Bitmap target = Patterned(3, 2, PixelFormat::Format24bppRgb);
    // Differs from the target in size and format, so a half-finished assignment would show in the
    // width or the pointer.
    const Bitmap other(9, 9, PixelFormat::Format32bppRgb);
    BitmapLock lock(target, ImageLockMode::ReadWrite);
    EXPECT_THROW(target = other, BitmapLockedError);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Bits(), lock.Scan0());
    EXPECT_TRUE(target.IsLocked());
}

TEST(BitmapDeathTest, MoveAssignmentOntoALockedImageTerminates) {
    // The block runs in a child process, which leaves this one alive, and the empty pattern
    // accepts whatever the child prints. Copy assignment reports the same misuse with an exception
    // instead.
    EXPECT_DEATH(
        {
            Bitmap target(2, 2, PixelFormat::Format24bppRgb);
            BitmapLock lock(target, ImageLockMode::ReadWrite);
            target = Bitmap(3, 3, PixelFormat::Format24bppRgb);
        },
        "");
}

TEST(Bitmap, MoveLeavesTheSourceNull) {
    Bitmap source = Patterned(4, 2, PixelFormat::Format32bppArgb);
    // Remembered before the move: finding the same address afterwards proves that the buffer
    // changed hands without being copied.
    const uint8_t* bits = source.Bits();
    Bitmap moved(std::move(source));
    EXPECT_EQ(moved.Bits(), bits);
    EXPECT_EQ(moved.Width(), 4);
    EXPECT_TRUE(source.IsNull());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.Bits(), nullptr);

    // An indexed target begins with a grey palette. The move must drop it, or a 32-bit image would
    // end up carrying palette entries.
    Bitmap target(1, 1, PixelFormat::Format8bppIndexed);
    target = std::move(moved);
    EXPECT_EQ(target.Bits(), bits);
    EXPECT_EQ(target.Format(), PixelFormat::Format32bppArgb);
    EXPECT_TRUE(target.Palette().empty());
    EXPECT_TRUE(moved.IsNull());  // NOLINT(bugprone-use-after-move)
}

TEST(Bitmap, BadRectanglesAreInvalidArgumentsAndLeaveTheImageUnlocked) {
    const Bitmap bmp(6, 4, PixelFormat::Format24bppRgb);
    // Covers negative origins, empty sizes and rectangles past an edge, such as 1 + 6 > 6. With x
    // = 1 and width INT32_MAX the sum overflows int32, so a bounds check that adds them in 32 bits
    // could accept the rectangle.
    const Rect bad[] = {
        {-1, 0, 6, 4},        {0, -1, 6, 4},        {0, 0, 7, 4},         {0, 0, 6, 5},
        {1, 0, 6, 4},         {0, 1, 6, 4},         {0, 0, 0, 4},         {0, 0, 6, 0},
        {0, 0, -6, 4},        {6, 0, 1, 1},         {0, 4, 1, 1},         {1, 1, INT32_MAX, 1},
        {INT32_MAX, 0, 1, 1}, {0, INT32_MAX, 1, 1}, {INT32_MIN, 0, 1, 1},
    };
    for (const Rect& r : bad) {
        EXPECT_THROW((void)bmp.LockBits(r, ImageLockMode::ReadOnly, PixelFormat::Format24bppRgb),
                     std::invalid_argument)
            << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_FALSE(bmp.IsLocked());
    }
    const Bitmap null;
    // A null image has no rectangle to lock, not even an empty one.
    EXPECT_THROW((void)null.LockBits({0, 0, 0, 0}, ImageLockMode::ReadOnly, PixelFormat::Undefined),
                 std::invalid_argument);
}

TEST(Bitmap, PartialLockAddressesTheRectangle) {
    const Bitmap bmp(6, 4, PixelFormat::Format24bppRgb);
    const BitmapLock lock(bmp, {2, 3, 4, 1}, ImageLockMode::ReadOnly, PixelFormat::Format24bppRgb);
    // Rows are 18 bytes padded to 20, so the offset is 3 * 20 + 2 * 3 = 66.
    EXPECT_EQ(lock.Scan0(), bmp.Bits() + 3 * bmp.Stride() + 2 * 3);
    EXPECT_EQ(lock.Data().width, 4);
    EXPECT_EQ(lock.Data().height, 1);
    EXPECT_EQ(lock.Data().format, PixelFormat::Format24bppRgb);

    // Sub-byte formats: the rectangle must start on a whole byte.
    const Bitmap mono(20, 2, PixelFormat::Format1bppIndexed);
    EXPECT_THROW(
        (void)mono.LockBits({3, 0, 4, 1}, ImageLockMode::ReadOnly, PixelFormat::Format1bppIndexed),
        std::invalid_argument);
    // Column 8 is the first bit of byte 1, and a 20-pixel row has a stride of 4, so the lock
    // starts at byte 4 + 1 = 5. The width of 12 ends in mid-byte, which is allowed.
    const BitmapLock monoLock(mono, {8, 1, 12, 1}, ImageLockMode::ReadOnly,
                              PixelFormat::Format1bppIndexed);
    EXPECT_EQ(monoLock.Scan0(), mono.Bits() + mono.Stride() + 1);
}

TEST(Bitmap, SecondLockIsAStateErrorNotAnInvalidArgument) {
    const Bitmap bmp(2, 2, PixelFormat::Format32bppRgb);
    const BitmapLock lock(bmp, ImageLockMode::ReadOnly);
    bool stateError = false;
    // The order of the handlers matters: if the lock error derived from invalid_argument, the
    // first handler would take it and fail the test. The flag separates the right exception from
    // none at all.
    try {
        (void)bmp.LockBits({0, 0, 2, 2}, ImageLockMode::ReadOnly, PixelFormat::Format32bppRgb);
    } catch (const std::invalid_argument&) {
        FAIL() << "a second lock must not look like a bad argument";
    } catch (const BitmapLockedError&) {
        stateError = true;
    }
    EXPECT_TRUE(stateError);
    // A failed guard does not release the lock that made it fail.
    EXPECT_THROW(BitmapLock(bmp, ImageLockMode::WriteOnly), BitmapLockedError);
    // The guard's constructor threw, so its destructor never runs and the first lock stays in
    // place.
    EXPECT_TRUE(bmp.IsLocked());
    // Bad arguments are reported as such even while locked.
    EXPECT_THROW(
        (void)bmp.LockBits({0, 0, 3, 2}, ImageLockMode::ReadOnly, PixelFormat::Format32bppRgb),
        std::invalid_argument);
}

TEST(Bitmap, GuardReleasesTheLockWhenAnExceptionLeavesItsScope) {
    Bitmap bmp(2, 2, PixelFormat::Format24bppRgb);
    EXPECT_THROW(
        {
            BitmapLock lock(bmp, ImageLockMode::WriteOnly);
            ASSERT_TRUE(bmp.IsLocked());
            throw std::runtime_error("failure while locked");
        },
        std::runtime_error);
    EXPECT_FALSE(bmp.IsLocked());
    // Would throw BitmapLockedError if unwinding had left the first lock behind.
    BitmapLock again(bmp, ImageLockMode::ReadWrite);
    EXPECT_TRUE(bmp.IsLocked());
}

TEST(Bitmap, ExplicitUnlockAllowsANewLockAndUnlockingTwiceIsHarmless) {
    const Bitmap bmp(2, 2, PixelFormat::Format8bppIndexed);
    const BitmapData data =
        bmp.LockBits({0, 0, 2, 2}, ImageLockMode::ReadOnly, PixelFormat::Format8bppIndexed);
    bmp.UnlockBits(data);
    // The data is stale by now, and unlocking an image that is not locked must do nothing.
    bmp.UnlockBits(data);
    EXPECT_FALSE(bmp.IsLocked());
    const BitmapLock lock(bmp, ImageLockMode::ReadOnly);
    EXPECT_TRUE(bmp.IsLocked());
}

}  // namespace
}  // namespace Tq::Raster
