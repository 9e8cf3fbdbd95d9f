#pragma once

// File access shared by the codecs of Variety: the checked opening of an input, the atomic
// output, the size limits and the error texts. Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/raster/PixelBuffer.h"

namespace Tq::Image::Detail {

// The largest image decoded: 2^28 pixels (268 megapixels, 1 GiB as 32-bit pixels). A header that
// claims more is refused before any pixel memory is asked for.
inline constexpr int64_t kMaxPixels = int64_t{1} << 28;
// The largest file read whole into memory (every format but JPEG, which is streamed).
inline constexpr int64_t kMaxFileBytes = int64_t{2} << 30;

// "Cannot read \"<path>\": <reason>." as a Tq::Common::TqException.
[[noreturn]] void ThrowRead(const std::string& path, std::string_view reason);
// "Cannot write \"<path>\": <reason>." as a Tq::Common::TqException.
[[noreturn]] void ThrowWrite(const std::string& path, std::string_view reason);
// A short reason for an errno value, in the words of the messages above.
std::string ErrnoReason(int error);

// Throws the "too large" read error unless 1 <= width, height and width * height <= kMaxPixels.
void CheckImageSize(const std::string& path, int64_t width, int64_t height);

// heif covers every image of the HEIF family that libheif reads: HEIC, AVIF and the rest.
enum class FileKind { unknown, jpeg, png, gif, tiff, bmp, webp, heif, jxl };

// The format named by the first bytes of a file (its magic number), whatever its name. The
// first 16 bytes are enough for every kind.
FileKind SniffFileKind(const uint8_t* head, std::size_t size);

// An input opened for decoding. Links are followed; only a regular, non-empty file is accepted:
// a folder, device, pipe or socket is refused before it is opened (so that opening it can have
// no effect and never blocks) and again on the opened descriptor (so that the file checked is
// the file read).
class InputFile {
  public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }
    int64_t Size() const { return size_; }

    // Reads up to `size` bytes from the start of the file without moving the file offset;
    // returns the count read.
    std::size_t Peek(uint8_t* buffer, std::size_t size) const;
    // The whole file (at most kMaxFileBytes) in a buffer of the raster allocator; `bytes` gets
    // the count read, which may differ from Size() if the file changed meanwhile.
    Tq::Raster::PixelBuffer ReadAll(std::size_t& bytes) const;

  private:
    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
};

// An output written atomically: bytes go to a new temporary file beside the target, and Commit
// flushes it to disk and renames it over the target. Until Commit succeeds the target is
// untouched; the destructor removes a temporary that was not committed.
class OutputFile {
  public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }

    // Writes all bytes; 0 on success, else the errno value. Never throws: codecs call it from
    // inside C library callbacks.
    int TryWrite(const void* data, std::size_t size) noexcept;
    // Writes all bytes or throws the write error.
    void Write(const void* data, std::size_t size);
    // Throws the write error unless the file reached the disk under its final name.
    void Commit();

  private:
    void Discard() noexcept;

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
};

}  // namespace Tq::Image::Detail
