/*
 * Implements the raster image: the facts about each pixel format, the size arithmetic, copying and
 * moving, and the lock that hands out pixel addresses. New images go through Describe, which
 * checks the sizes and sets the fields before the buffer is allocated from the byte count it
 * returns. Copies duplicate the pixels but take neither the memory ticket nor the lock flag, while
 * moves carry the ticket along and leave the source null. A single flag records the lock, and both
 * assignments consult it before they replace any pixels.
 */
#include "libs/raster/Bitmap.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace Tq::Raster {

// The result 0 doubles as the mark of a format without a layout, which StrideFor refuses.
int BitsPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::Format1bppIndexed:
            return 1;
        case PixelFormat::Format4bppIndexed:
            return 4;
        case PixelFormat::Format8bppIndexed:
            return 8;
        case PixelFormat::Format16bppGrayScale:
        case PixelFormat::Format16bppRgb555:
        case PixelFormat::Format16bppRgb565:
        case PixelFormat::Format16bppArgb1555:
            return 16;
        case PixelFormat::Format24bppRgb:
            return 24;
        case PixelFormat::Format32bppRgb:
        case PixelFormat::Format32bppArgb:
        case PixelFormat::Format32bppPArgb:
            return 32;
        case PixelFormat::Format48bppRgb:
            return 48;
        case PixelFormat::Format64bppArgb:
        case PixelFormat::Format64bppPArgb:
            return 64;
        case PixelFormat::Undefined:
            break;
    }
    return 0;  // Undefined, or a value that names no layout
}

bool IsIndexed(PixelFormat format) {
    return format == PixelFormat::Format1bppIndexed || format == PixelFormat::Format4bppIndexed ||
           format == PixelFormat::Format8bppIndexed;
}

// The single alpha bit of Format16bppArgb1555 counts; the unused fourth byte of Format32bppRgb
// does not.
bool HasAlpha(PixelFormat format) {
    return format == PixelFormat::Format16bppArgb1555 || format == PixelFormat::Format32bppArgb ||
           format == PixelFormat::Format32bppPArgb || format == PixelFormat::Format64bppArgb ||
           format == PixelFormat::Format64bppPArgb;
}

// Format64bppPArgb is left out although it is as wide as Format64bppArgb: depth alone does not
// qualify a format.
bool IsHighDepth(PixelFormat format) {
    return format == PixelFormat::Format16bppGrayScale || format == PixelFormat::Format48bppRgb ||
           format == PixelFormat::Format64bppArgb;
}

std::vector<uint32_t> Bitmap::GreyRamp(PixelFormat format) {
    if (!IsIndexed(format)) {
        return {};
    }
    const uint32_t entries = uint32_t{1} << BitsPerPixel(format);
    std::vector<uint32_t> palette(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        // Spreads the indices evenly over 0..255. With 4 bits there are 16 entries, so index 5
        // gives 5 * 255 / 15 = 85 and the entry 0xFF555555. The divisor is at least 1, since the
        // smallest palette has two entries.
        const uint32_t grey = i * 255 / (entries - 1);
        palette[i] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
    }
    return palette;
}

// Rounds the bits of a row up to whole 32-bit words. Width 5 at 24 bits is 120 bits: (120 + 31) /
// 32 = 4 words, so 16 bytes, of which the last is padding.
int32_t Bitmap::StrideFor(int32_t width, PixelFormat format) {
    const int bpp = BitsPerPixel(format);
    if (width < 1 || bpp == 0) {
        throw std::invalid_argument("Bitmap: width below 1 or undefined pixel format");
    }
    // At most 2^31 * 64 bits: no overflow in 64 bits.
    const int64_t stride = (static_cast<int64_t>(width) * bpp + 31) / 32 * 4;
    // The stride is kept as an int32_t, so a longer row is reported like a failed allocation
    // instead of being cut short.
    if (stride > INT32_MAX) {
        throw std::bad_alloc();
    }
    return static_cast<int32_t>(stride);
}

std::size_t Bitmap::Describe(int32_t width, int32_t height, PixelFormat format) {
    if (height < 1) {
        throw std::invalid_argument("Bitmap: height below 1");
    }
    const int32_t stride = StrideFor(width, format);
    // stride < 2^31 and height < 2^31: the product fits in 62 bits.
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    // Offsets into the buffer must fit in a ptrdiff_t, which can be narrower than the 64-bit
    // product on a 32-bit platform.
    if (bytes > PTRDIFF_MAX) {
        throw std::bad_alloc();
    }
    // Built in a local because it can throw; from here on nothing fails, so the members change
    // together or not at all.
    std::vector<uint32_t> palette = GreyRamp(format);
    width_ = width;
    height_ = height;
    stride_ = stride;
    format_ = format;
    palette_ = std::move(palette);
    return static_cast<std::size_t>(bytes);
}

Bitmap::Bitmap(int32_t width, int32_t height, PixelFormat format) {
    // Describe is called in the body, not in an initializer: palette_ is declared after buffer_,
    // so its own initialization would come after Describe had filled it.
    buffer_ = PixelBuffer(Describe(width, height, format));
}

Bitmap::Bitmap(int32_t width, int32_t height, PixelFormat format, ForOverwriteTag) {
    buffer_ = PixelBuffer(Describe(width, height, format), forOverwrite);
}

// The ticket and the lock flag are not listed and so start out empty and unlocked. The buffer size
// is taken from the source as it stands, with no need to check it again.
Bitmap::Bitmap(const Bitmap& like, ForOverwriteTag)
    : width_(like.width_),
      height_(like.height_),
      stride_(like.stride_),
      format_(like.format_),
      buffer_(like.buffer_.size(), forOverwrite),
      palette_(like.palette_),
      metadata_(like.metadata_) {}

// Every byte is copied over at once, so a reused block need not be cleared first.
Bitmap::Bitmap(const Bitmap& other) : Bitmap(other, forOverwrite) {
    // A null image has no bytes, and memcpy must not be given a null pointer even for a length of
    // zero.
    if (other.buffer_.size() != 0) {
        std::memcpy(buffer_.data(), other.buffer_.data(), other.buffer_.size());
    }
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) {
        // Must come before the move below, which would terminate the process on a locked target;
        // here the caller gets an exception it can handle.
        if (locked_) {
            throw BitmapLockedError("Bitmap: cannot assign to an image that is locked");
        }
        Bitmap copy(other);  // all or nothing: *this is untouched if the copy fails
        *this = std::move(copy);
    }
    return *this;
}

Bitmap::~Bitmap() {
    // Freed here, whatever the members' order: a waiting decoder admitted by the ticket must
    // find the memory free.
    buffer_ = PixelBuffer();
}

// The source's width becomes 0, which is what IsNull tests. The lock flag is deliberately not
// moved, so a guard on the source still finds its own flag to clear.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      format_(std::exchange(other.format_, PixelFormat::Undefined)),
      ticket_(std::move(other.ticket_)),
      buffer_(std::move(other.buffer_)),
      palette_(std::move(other.palette_)),
      metadata_(std::move(other.metadata_)) {
    other.palette_.clear();
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        if (locked_) {
            // Freeing the pixels under a live lock would leave its holder a dangling pointer.
            std::terminate();
        }
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        stride_ = std::exchange(other.stride_, 0);
        format_ = std::exchange(other.format_, PixelFormat::Undefined);
        // The old pixels go before the ticket is replaced: assigning the ticket returns the old
        // share of the budget and may wake a decoder that counts on that memory.
        buffer_ = std::move(other.buffer_);
        ticket_ = std::move(other.ticket_);
        palette_ = std::move(other.palette_);
        // Move assignment need not leave a vector empty, and a null image should have no palette.
        other.palette_.clear();
        metadata_ = std::move(other.metadata_);
    }
    return *this;
}

BitmapData Bitmap::LockBits(const Rect& rect, ImageLockMode /*mode*/, PixelFormat format) const {
    if (format != format_ || IsNull()) {
        throw std::invalid_argument("Bitmap: lock format differs from the image's format");
    }
    // Summed in 64 bits, since x and width near the int32_t limit would overflow and could slip
    // past the bounds check.
    const int64_t right = static_cast<int64_t>(rect.x) + rect.width;
    const int64_t bottom = static_cast<int64_t>(rect.y) + rect.height;
    const int bpp = BitsPerPixel(format_);
    // A rectangle must start on a byte boundary, as scan0 cannot point inside a byte: at 1 bit per
    // pixel x = 8 is accepted and x = 3 refused.
    if (rect.x < 0 || rect.y < 0 || rect.width < 1 || rect.height < 1 || right > width_ ||
        bottom > height_ || (static_cast<int64_t>(rect.x) * bpp) % 8 != 0) {
        throw std::invalid_argument("Bitmap: lock rectangle outside the image");
    }
    if (locked_) {
        throw BitmapLockedError("Bitmap: the image is already locked");
    }
    // Set only after the checks, so a refused call leaves the lock state as it was.
    locked_ = true;
    // At 24 bits with a stride of 16, the rectangle at x = 2, y = 3 starts at 3 * 16 + 2 * 24 / 8
    // = 54.
    const std::size_t offset =
        static_cast<std::size_t>(rect.y) * static_cast<std::size_t>(stride_) +
        static_cast<std::size_t>(rect.x) * static_cast<std::size_t>(bpp) / 8;
    BitmapData data;
    data.width = rect.width;
    data.height = rect.height;
    // The whole image's stride, even for a smaller rectangle, so that adding it to scan0 leads to
    // the same column one row down.
    data.stride = stride_;
    data.format = format_;
    // The buffer is not const-owned memory: a const image may be locked for writing like the
    // platform's images, and the lock is the one gate to its bytes.
    data.scan0 = const_cast<uint8_t*>(buffer_.data()) + offset;
    return data;
}

// Clears the flag without looking at the data. One flag is enough because LockBits refuses a
// second lock, even for a rectangle that does not overlap the first.
void Bitmap::UnlockBits(const BitmapData& /*data*/) const {
    locked_ = false;
}

}  // namespace Tq::Raster
