#pragma once

// File access shared by the codecs of Variety: the checked opening of an input, the atomic
// output, the size limits and the error texts. Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "libs/image/ImageFileType.h"
#include "libs/raster/MemoryBudget.h"
#include "libs/raster/PixelBuffer.h"

namespace Tq::Image {
class RowListener;
class RowGate;
}  // namespace Tq::Image

namespace Tq::Image::Detail {

// The byte budget of one image: a header whose decoded size with all overheads (CheckImageSize)
// would pass it is refused before any pixel memory is asked for.
inline constexpr int64_t kMaxImageBytes = int64_t{1} << 30;
// The largest file read whole into memory (every format but JPEG, which is streamed).
inline constexpr int64_t kMaxFileBytes = int64_t{2} << 30;

// "Cannot read \"<path>\": <reason>." as a Tq::Common::TqException.
[[noreturn]] void ThrowRead(const std::string& path, std::string_view reason);
// "Cannot write \"<path>\": <reason>." as a Tq::Common::TqException.
[[noreturn]] void ThrowWrite(const std::string& path, std::string_view reason);
// A short reason for an errno value, in the words of the messages above.
std::string ErrnoReason(int error);

// The bytes that decoding a `width` x `height` image takes: its rows of `bytesPerPixel` padded
// to 4 bytes, a row pointer per row, row buffers of up to 16 bytes a pixel of one row, and the
// decoder's own whole-image buffers of `workBytesPerPixel`. -1 when the sides alone pass the
// budget (so that nothing overflows).
int64_t DecodedBytes(int64_t width, int64_t height, int bytesPerPixel, int workBytesPerPixel);

// The check every decoder makes right after the header, before it allocates anything that
// grows with the image: throws the read error unless 1 <= width, height and DecodedBytes <=
// kMaxImageBytes, and unless the image fits the output type of the load (LoadScope); then takes
// the load's share of the memory budget, waiting for room when the load asks so. May be called
// again as the decoder learns more (the last, largest share is kept). The short form assumes
// the widest pixels returned (4 bytes) and no buffers of the decoder's own.
void CheckImageSize(const std::string& path, int64_t width, int64_t height);
void CheckImageSize(const std::string& path, int64_t width, int64_t height, int bytesPerPixel,
                    int workBytesPerPixel);
// The same check for a decoder that priced the decode itself: `bytes` (-1 when past any budget)
// instead of DecodedBytes.
void CheckDecodeBytes(const std::string& path, int64_t width, int64_t height, int64_t bytes);

// The reason a `width` x `height` image cannot be written as `type` ("the image is too large for
// JPEG (at most 65500 pixels per side)"), or empty when it fits.
std::string OutputSizeReason(ImageFileType type, int64_t width, int64_t height);

// What the caller of a load asked for, seen by CheckImageSize on the same thread for the life
// of the scope: the output type whose limits apply, and whether the share of the memory budget
// waits for room. The share taken is kept here until TakeTicket hands it to the image.
class LoadScope {
  public:
    LoadScope(std::optional<ImageFileType> outputType, bool waitForMemory,
              RowListener* rowListener = nullptr);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

    static LoadScope* Current();
    const std::optional<ImageFileType>& OutputType() const { return outputType_; }
    RowListener* Listener() const { return rowListener_; }
    // Whether decoders that can keep 16-bit samples should (LoadOptions::highDepth).
    bool HighDepth() const { return highDepth_; }
    void SetHighDepth(bool highDepth) { highDepth_ = highDepth; }
    // Holds the input's bytes, read whole into memory, from now on, and at least `bytes` for
    // the decoded image on top of them after Reserve.
    void ReserveInput(std::size_t bytes);
    void Reserve(std::size_t bytes);
    Tq::Raster::MemoryTicket TakeTicket() { return std::move(ticket_); }

  private:
    std::optional<ImageFileType> outputType_;
    bool waitForMemory_;
    RowListener* rowListener_;
    Tq::Raster::MemoryTicket ticket_;
    std::size_t inputBytes_ = 0;
    bool highDepth_ = false;
    LoadScope* previous_;
};

// heif covers every image of the HEIF family that libheif reads: HEIC, AVIF and the rest; raw
// every camera raw file that LibRaw reads.
enum class FileKind { unknown, jpeg, png, gif, tiff, bmp, webp, heif, jxl, raw };

// The format named by the first bytes of a file (its magic number), whatever its name. The
// first 16 bytes are enough for every kind but the camera raw files that begin as a TIFF does
// (DNG, NEF, ARW, ...): those are `tiff` here, and told apart by IsCameraRawTiff (RawCodec.h).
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

// The system calls through which OutputFile writes, in one table so that tests can make each
// step of a save fail in turn. The system's unless a test has replaced it; replaced only while
// no file is being written.
struct WriterCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fdatasync)(int fd);
    int (*close)(int fd);
    int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
};
WriterCalls& CurrentWriterCalls();
WriterCalls SystemWriterCalls();

// An output written atomically. The bytes go to a file without a name (O_TMPFILE) in the
// target's folder, so a process killed meanwhile leaves nothing visible; Commit flushes it to
// disk and gives it the target's name (linked in place of an absent target, else linked under a
// temporary name and renamed over the target). Where the file system has no unnamed files, a
// hidden temporary ".NAME.<hex>.lumora-tmp" beside the target stands in for it (only that may
// survive a kill). Until Commit succeeds the target is untouched; an existing target is replaced
// whole, keeping its permission bits, and a link at the target is replaced, not followed. The
// destructor removes whatever was not committed.
class OutputFile {
  public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }
    // True when the data goes to a file without a name.
    bool Unnamed() const { return unnamed_; }

    // Writes all bytes; 0 on success, else the errno value. Never throws: codecs call it from
    // inside C library callbacks.
    int TryWrite(const void* data, std::size_t size) noexcept;
    // Writes all bytes or throws the write error.
    void Write(const void* data, std::size_t size);
    // Throws the write error unless the file reached the disk under its final name.
    void Commit();

  private:
    void Discard() noexcept;
    [[noreturn]] void Fail(int error);
    // Gives the unnamed file the name `name`; 0 or the errno value.
    int LinkAs(const std::string& name) noexcept;

    std::string path_;
    std::string tempPath_;  // the named temporary, while one exists
    int fd_ = -1;
    bool unnamed_ = false;
};

}  // namespace Tq::Image::Detail
