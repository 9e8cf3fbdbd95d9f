#pragma once

// The checked opening of an input file. Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/raster/PixelBuffer.h"

namespace Tq::Image::Detail {

// An input opened for decoding. Links are followed; only a regular, non-empty file is accepted:
// a folder, device, pipe or socket is refused before it is opened (so that opening it can have
// no effect and never blocks) and again on the opened descriptor (so that the file checked is
// the file read).
class InputFile {
  public:
    explicit InputFile(const std::string& path);
    // Takes over `fd`, a descriptor that another process opened and checked as above (the
    // decoder process, DecoderProcess.h): it is only checked again. `path` names it in errors.
    InputFile(const std::string& path, int fd);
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

}  // namespace Tq::Image::Detail
