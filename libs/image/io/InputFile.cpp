/*
 * Opens an image file for decoding and reads its bytes. Either constructor leaves a descriptor on
 * a regular file whose size was above zero at the check, or throws an error naming the path. Peek
 * and ReadAll then read from offset zero by position, so they can be called repeatedly and in
 * either order, and the destructor closes the descriptor.
 */
#include "libs/image/io/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "libs/image/io/Errors.h"
#include "libs/image/io/Limits.h"

namespace Tq::Image::Detail {

using Tq::Common::Failure;

namespace {

// Why a file of this type is not decoded; empty for a regular file.
Failure NotRegularReason(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return Failure::Text("it is a folder, not a file");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return Failure::Text("it is a device, not a regular file");
    }
    if (S_ISFIFO(mode)) {
        return Failure::Text("it is a pipe, not a regular file");
    }
    if (S_ISSOCK(mode)) {
        return Failure::Text("it is a socket, not a regular file");
    }
    return Failure(FileReason::notARegularFile);
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    if (path.empty()) {
        ThrowRead(path, "no file name was given");
    }
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        ThrowRead(path,
                  errno == ENOENT ? Failure::Text("the file does not exist") : ErrnoReason(errno));
    }
    if (const Failure reason = NotRegularReason(before.st_mode); !reason.Empty()) {
        ThrowRead(path, reason);
    }
    // O_NONBLOCK: should the path have been swapped for a pipe since the check, the open still
    // returns at once instead of waiting for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        ThrowRead(path, ErrnoReason(errno));
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
        // The destructor does not run for a constructor that throws, so the failure paths from
        // here on close the descriptor themselves. errno is saved first because close may
        // overwrite it.
        const int error = errno;
        ::close(fd_);
        ThrowRead(path, ErrnoReason(error));
    }
    if (const Failure reason = NotRegularReason(opened.st_mode); !reason.Empty()) {
        ::close(fd_);
        ThrowRead(path, reason);
    }
    // The mode mattered only for the open. The mask clears that one flag and keeps the others; if
    // the flags cannot be read, they are left alone.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Taken from the opened descriptor, not from the earlier stat, since the path may have come to
    // name another file in between.
    size_ = static_cast<int64_t>(opened.st_size);
    if (size_ == 0) {
        ::close(fd_);
        ThrowRead(path, FileReason::fileEmpty);
    }
}

InputFile::InputFile(const std::string& path, int fd) : path_(path), fd_(fd) {
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
        ThrowRead(path, ErrnoReason(errno));
    }
    if (const Failure reason = NotRegularReason(opened.st_mode); !reason.Empty()) {
        ThrowRead(path, reason);
    }
    size_ = static_cast<int64_t>(opened.st_size);
    if (size_ == 0) {
        ThrowRead(path, "the file is empty");
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// pread may return less than asked, so the loop continues at offset `done` until the buffer is
// full or the file ends. With size 16 on a 10-byte file, the first call can give 10, the next 0,
// and the result is 10.
std::size_t InputFile::Peek(uint8_t* buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ThrowRead(path_, ErrnoReason(errno));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// The limit is checked before the allocation. The buffer keeps the size seen at opening: a file
// grown since is cut there, and one that shrank leaves a tail that was not read, so use `bytes` as
// the length.
Tq::Raster::PixelBuffer InputFile::ReadAll(std::size_t& bytes) const {
    if (size_ > kMaxFileBytes) {
        ThrowRead(path_, "the file is too large (" + std::to_string(size_) + " bytes)");
    }
    const auto capacity = static_cast<std::size_t>(size_);
    Tq::Raster::PixelBuffer buffer(capacity);
    // Peek reads from the start of the file too; the whole file is just a longer peek.
    bytes = Peek(buffer.data(), capacity);
    return buffer;
}

}  // namespace Tq::Image::Detail
