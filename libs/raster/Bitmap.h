#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "libs/raster/MemoryBudget.h"
#include "libs/raster/PixelBuffer.h"

namespace Tq::Raster {

// Every pixel layout the program can describe. The tone engine's operations accept only
// Format24bppRgb, Format32bppRgb, Format32bppArgb, Format32bppPArgb and Format8bppIndexed; they
// refuse the others. Three of those hold the 16-bit images of the high-depth path (IsHighDepth),
// each sample a native-endian uint16 using the full 0..65535 range: Format16bppGrayScale (grey),
// Format48bppRgb (blue, green, red) and Format64bppArgb (blue, green, red, straight alpha).
// Undefined names no concrete layout.
enum class PixelFormat : int32_t {
    Undefined = 0,
    Format1bppIndexed,
    Format4bppIndexed,
    Format8bppIndexed,
    Format16bppGrayScale,
    Format16bppRgb555,
    Format16bppRgb565,
    Format16bppArgb1555,
    Format24bppRgb,    // blue, green, red
    Format32bppRgb,    // blue, green, red, unused
    Format32bppArgb,   // blue, green, red, alpha (straight)
    Format32bppPArgb,  // blue, green, red premultiplied by alpha, alpha
    Format48bppRgb,
    Format64bppArgb,
    Format64bppPArgb,
};

// Bits per pixel of a format; 0 for Undefined.
int BitsPerPixel(PixelFormat format);
bool IsIndexed(PixelFormat format);
bool HasAlpha(PixelFormat format);
// Format16bppGrayScale, Format48bppRgb and Format64bppArgb: the 16-bit samples above.
bool IsHighDepth(PixelFormat format);
// A 16-bit sample reduced to 8 bits with rounding, wherever the program reduces one: for the
// analysis of a 16-bit image and for 8-bit outputs. 8-bit v widened as v * 257 comes back as v.
constexpr uint8_t EightBitsOf(uint16_t v) {
    return static_cast<uint8_t>((uint32_t{v} * 255u + 32767u) / 65535u);
}

enum class ImageLockMode { ReadOnly, WriteOnly, ReadWrite };

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// What a lock yields: the row stride in bytes and the address of row 0's first byte.
struct BitmapData {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    PixelFormat format = PixelFormat::Undefined;
    uint8_t* scan0 = nullptr;
};

// Thrown when an image that is already locked is locked again: a state error, deliberately not
// an invalid-argument error.
class BitmapLockedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Metadata carried from a decoded file to the files written from it. Raw blocks as the formats
// store them: exif is the TIFF-structured EXIF block (starting with "II*\0" or "MM\0*"), xmp the
// XMP packet text, iptc the IPTC-IIM records, icc the ICC profile.
struct ImageMetadata {
    std::vector<uint8_t> exif;
    std::vector<uint8_t> xmp;
    std::vector<uint8_t> iptc;
    std::vector<uint8_t> icc;
    // The chroma sampling of the JPEG file the pixels came from, upright, as luma samples per
    // chroma sample across and down (1 x 1 is 4:4:4, 2 x 1 4:2:2, 2 x 2 4:2:0); 0 when they came
    // from elsewhere or the file's sampling has no such form.
    uint8_t jpegChromaAcross = 0;
    uint8_t jpegChromaDown = 0;
    bool Empty() const {
        return exif.empty() && xmp.empty() && iptc.empty() && icc.empty() && jpegChromaAcross == 0;
    }
};

// A raster image: width, height, pixel format, palette (indexed formats) and one pixel buffer
// whose rows are padded to a multiple of 4 bytes. A copy is a deep copy of pixels and palette
// and shares the (immutable) metadata; a copy is never locked. A default-constructed Bitmap is
// null (no pixels).
//
// An image must not be assigned to while it is locked: copy assignment then throws
// BitmapLockedError, move assignment (noexcept) terminates, since either would free the bytes
// under the lock. A locked image that is moved from keeps its lock flag (its guard releases it);
// the image moved into is unlocked.
class Bitmap {
  public:
    Bitmap() = default;
    // Pixels zero-filled. Throws std::invalid_argument for a width or height below 1 or for
    // Undefined (or a value naming no format), std::bad_alloc when the buffer cannot be had,
    // including sizes whose stride or byte count cannot be represented. Indexed formats start
    // with the grey ramp palette of GreyRamp().
    Bitmap(int32_t width, int32_t height, PixelFormat format);
    // The same, with pixel bytes left unspecified (they may be those of an image freed before):
    // for a caller that writes every byte of every row, padding included, before reading any.
    Bitmap(int32_t width, int32_t height, PixelFormat format, ForOverwriteTag);
    // The size, format, palette and metadata of `like`, with pixel bytes left unspecified as
    // above: for a caller that writes every byte itself, such as a pass that copies and
    // transforms rows together. A null `like` gives a null image.
    Bitmap(const Bitmap& like, ForOverwriteTag);

    Bitmap(const Bitmap& other);             // deep copy, unlocked
    Bitmap& operator=(const Bitmap& other);  // deep copy
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    // Frees the pixels, then gives back their share of the memory budget.
    ~Bitmap();

    bool IsNull() const { return width_ == 0; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    PixelFormat Format() const { return format_; }
    int32_t Stride() const { return stride_; }
    // Bytes per row, padded to 4. Throws like the constructor for a bad width or format.
    static int32_t StrideFor(int32_t width, PixelFormat format);
    // The palette a new indexed image gets: 2, 16 or 256 opaque greys from black to white, so that
    // index = grey level for 8 bits. Empty for the other formats.
    static std::vector<uint32_t> GreyRamp(PixelFormat format);

    // Palette entries as 0xAARRGGBB. Indexed formats only; empty otherwise.
    const std::vector<uint32_t>& Palette() const { return palette_; }
    void SetPalette(std::vector<uint32_t> palette) { palette_ = std::move(palette); }

    const std::shared_ptr<const ImageMetadata>& Metadata() const { return metadata_; }
    void SetMetadata(std::shared_ptr<const ImageMetadata> metadata) {
        metadata_ = std::move(metadata);
    }

    // Locks the pixel bytes. The rectangle must be non-empty, inside the image and start on a
    // whole byte, and `format` must be the image's own format; otherwise std::invalid_argument
    // (a null image has no valid rectangle). Arguments are checked first; then locking an image
    // that is already locked throws BitmapLockedError. scan0 addresses the rectangle's first
    // pixel; stride is the image's. Any mode is allowed on a const image. UnlockBits releases
    // the lock (it does nothing for an image that is not locked).
    BitmapData LockBits(const Rect& rect, ImageLockMode mode, PixelFormat format) const;
    void UnlockBits(const BitmapData& data) const;
    bool IsLocked() const { return locked_; }

    // The share of the memory budget that the image was decoded under (empty for an image built
    // otherwise); released with the pixels. Moves go with the image; a copy takes none.
    void AdoptTicket(MemoryTicket ticket) { ticket_ = std::move(ticket); }
    const MemoryTicket& Ticket() const { return ticket_; }

    // Direct access for codecs that fill or read a whole image they own; no lock involved.
    uint8_t* Bits() { return buffer_.data(); }
    const uint8_t* Bits() const { return buffer_.data(); }

  private:
    // The checked byte count of a new image's buffer; sets the size, stride, format and palette.
    std::size_t Describe(int32_t width, int32_t height, PixelFormat format);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    PixelFormat format_ = PixelFormat::Undefined;
    MemoryTicket ticket_;  // given back only after buffer_ is freed (destructor, move assignment)
    PixelBuffer buffer_;
    std::vector<uint32_t> palette_;
    std::shared_ptr<const ImageMetadata> metadata_;
    mutable bool locked_ = false;
};

// Holds a lock of a whole image in its own format for the life of the guard.
class BitmapLock {
  public:
    BitmapLock(const Bitmap& bitmap, ImageLockMode mode)
        : bitmap_(&bitmap),
          data_(bitmap.LockBits({0, 0, bitmap.Width(), bitmap.Height()}, mode, bitmap.Format())) {}
    BitmapLock(const Bitmap& bitmap, const Rect& rect, ImageLockMode mode, PixelFormat format)
        : bitmap_(&bitmap), data_(bitmap.LockBits(rect, mode, format)) {}
    ~BitmapLock() { bitmap_->UnlockBits(data_); }
    BitmapLock(const BitmapLock&) = delete;
    BitmapLock& operator=(const BitmapLock&) = delete;

    const BitmapData& Data() const { return data_; }
    int32_t Stride() const { return data_.stride; }
    uint8_t* Scan0() const { return data_.scan0; }

  private:
    const Bitmap* bitmap_;
    BitmapData data_;
};

}  // namespace Tq::Raster
