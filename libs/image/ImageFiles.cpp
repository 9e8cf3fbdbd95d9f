/*
 * Guards both ends of image file access: inputs are opened and checked, decodes are priced against
 * a byte budget, and outputs appear under their name only when complete. A size check prices the
 * image, then looks up the LoadScope of the current thread, which adds the output's side limit and
 * holds the memory ticket. OutputFile collects bytes through Write or TryWrite and needs a final
 * Commit; without it the destructor throws the data away. Failures surface as exceptions with the
 * path and a reason, except in TryWrite and LinkAs, which return errno values.
 */
#include "libs/image/ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "libs/common/TqException.h"

namespace Tq::Image::Detail {

using Tq::Common::TqException;

// The reason is a clause without a full stop, since the sentence is closed here.
void ThrowRead(const std::string& path, std::string_view reason) {
    throw TqException("Cannot read \"" + path + "\": " + std::string(reason) + ".");
}

void ThrowWrite(const std::string& path, std::string_view reason) {
    throw TqException("Cannot write \"" + path + "\": " + std::string(reason) + ".");
}

std::string ErrnoReason(int error) {
    switch (error) {
        case ENOENT:
            return "no such file or folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ELOOP:
            return "the path has too many levels of symbolic links";
        case ENAMETOOLONG:
            return "the path is too long";
        case ENOSPC:
            return "the disk is full";
        case EDQUOT:
            return "the disk quota is exhausted";
        case EROFS:
            return "the file system is read-only";
        case EISDIR:
            return "it is a folder";
        case EIO:
            return "an input/output error occurred";
        default:
            break;
    }
    return std::strerror(error);
}

int64_t DecodedBytes(int64_t width, int64_t height, int bytesPerPixel, int workBytesPerPixel) {
    // Bounding both sides by 2^30 first keeps the 64-bit product in the stride from overflowing.
    if (width < 1 || height < 1 || width > kMaxImageBytes || height > kMaxImageBytes) {
        return -1;
    }
    // Rounds a row up to a multiple of 4: 3 pixels of 3 bytes are 9 bytes, stored as 12.
    const int64_t stride = (width * std::max(bytesPerPixel, 1) + 3) / 4 * 4;
    // Past this the image alone passes the budget; below it width * height <= 2^30, so no term
    // that follows can overflow.
    if (stride > kMaxImageBytes / height) {
        return -1;
    }
    constexpr int64_t kRowPointer = 8;
    constexpr int64_t kRowBufferPerPixel = 16;
    // For 1000 x 1000 pixels of 4 bytes without work buffers: 4,000,000 + 0 + 8,000 + 16,000 =
    // 4,024,000 bytes.
    return stride * height + int64_t{workBytesPerPixel} * width * height + kRowPointer * height +
           kRowBufferPerPixel * width;
}

void CheckImageSize(const std::string& path, int64_t width, int64_t height) {
    CheckImageSize(path, width, height, 4, 0);
}

void CheckImageSize(const std::string& path, int64_t width, int64_t height, int bytesPerPixel,
                    int workBytesPerPixel) {
    CheckDecodeBytes(path, width, height,
                     DecodedBytes(width, height, bytesPerPixel, workBytesPerPixel));
}

void CheckDecodeBytes(const std::string& path, int64_t width, int64_t height, int64_t bytes) {
    // Comes before the budget test because DecodedBytes returns -1 for an empty image too, which
    // would otherwise be reported as too large.
    if (width < 1 || height < 1) {
        ThrowRead(path, "the image has no pixels");
    }
    if (bytes < 0 || bytes > kMaxImageBytes) {
        // Rounds up to whole MiB, so that one byte over the budget reads as "1025 MiB, over the
        // 1024 MiB" and not as 1024 over 1024. A negative count has no figure to show.
        const std::string need =
            bytes < 0 ? "more than" : std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB, over";
        ThrowRead(path, "the image is too large (" + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels; decoding it would take " + need +
                            " the " + std::to_string(kMaxImageBytes >> 20) +
                            " MiB allowed for one image)");
    }
    LoadScope* const scope = LoadScope::Current();
    // Outside a load only the fixed budget applies; no memory share is taken.
    if (scope == nullptr) {
        return;
    }
    // The side limit is tested before Reserve, so an image that the output cannot hold never waits
    // for memory.
    if (scope->OutputLimit()) {
        if (const std::string reason = SideLimitReason(*scope->OutputLimit(), width, height);
            !reason.empty()) {
            ThrowRead(path, reason);
        }
    }
    scope->Reserve(static_cast<std::size_t>(bytes));
}

std::string SideLimitReason(const SideLimit& limit, int64_t width, int64_t height) {
    // The limit is inclusive and applies to each side alone: with 65500, a side of 65500 passes
    // and 65501 does not.
    if (width <= limit.maxSide && height <= limit.maxSide) {
        return {};
    }
    return "the image is too large for " + std::string(limit.formatName) + " (at most " +
           std::to_string(limit.maxSide) + " pixels per side)";
}

namespace {
// The innermost scope of each thread. Scopes form a stack through previous_, so decoders find the
// caller's wishes without a parameter for them.
thread_local LoadScope* currentScope = nullptr;
}  // namespace

// Saves the enclosing scope before taking its place. A scope must end on the thread that began it
// and in reverse order of creation, or the destructor would restore the wrong one.
LoadScope::LoadScope(std::optional<SideLimit> outputLimit, bool waitForMemory,
                     RowListener* rowListener)
    : outputLimit_(outputLimit),
      waitForMemory_(waitForMemory),
      rowListener_(rowListener),
      previous_(currentScope) {
    currentScope = this;
}

LoadScope::~LoadScope() {
    currentScope = previous_;
}

LoadScope* LoadScope::Current() {
    return currentScope;
}

// Reserve(0) claims room for the input alone. The count is kept, not added up: a second call
// replaces the first, and later Reserve calls add it to their own bytes.
void LoadScope::ReserveInput(std::size_t bytes) {
    inputBytes_ = bytes;
    Reserve(0);
}

void LoadScope::Reserve(std::size_t bytes) {
    bytes += inputBytes_;
    // The share only grows. With 10 MiB of input, Reserve of 40 MiB takes 50; a later Reserve of
    // 30 MiB needs 40 and changes nothing.
    if (bytes <= ticket_.Bytes()) {
        return;
    }
    // The smaller share goes first, so that a thread never waits for its own.
    ticket_ = Tq::Raster::MemoryTicket();
    // Asks for the whole new amount, not the difference, because the old ticket has just been
    // given up.
    ticket_ = Tq::Raster::MemoryBudget::Reserve(bytes, waitForMemory_);
}

namespace {

// Why a file of this type is not decoded; empty for a regular file.
std::string_view NotRegularReason(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return "it is a folder, not a file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a pipe, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is not a regular file";
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    if (path.empty()) {
        ThrowRead(path, "no file name was given");
    }
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        ThrowRead(path, errno == ENOENT ? "the file does not exist" : ErrnoReason(errno));
    }
    if (const auto reason = NotRegularReason(before.st_mode); !reason.empty()) {
        ThrowRead(path, reason);
    }
    // O_NONBLOCK: should the path have been swapped for a pipe since the check, the open still
    // returns at once instead of waiting for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        ThrowRead(path, ErrnoReason(errno));
    }
    // The second check looks at the descriptor, which can no longer change to another file,
    // whereas the path could have between stat and open.
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
        // Saved first because close may overwrite errno. The descriptor is closed by hand on each
        // failure below, as the destructor does not run for an object whose constructor throws.
        const int error = errno;
        ::close(fd_);
        ThrowRead(path, ErrnoReason(error));
    }
    if (const auto reason = NotRegularReason(opened.st_mode); !reason.empty()) {
        ::close(fd_);
        ThrowRead(path, reason);
    }
    // O_NONBLOCK was needed only for the open. Failing to clear it is tolerated.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Taken from the opened descriptor, so it belongs to the file that will be read.
    size_ = static_cast<int64_t>(opened.st_size);
    if (size_ == 0) {
        ::close(fd_);
        ThrowRead(path, "the file is empty");
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Each pread names its own offset, so the descriptor's position stays put for other readers. Short
// reads are continued and a signal's interruption is retried; a count below `size` means that the
// file ended.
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

Tq::Raster::PixelBuffer InputFile::ReadAll(std::size_t& bytes) const {
    // Refused before the buffer is allocated.
    if (size_ > kMaxFileBytes) {
        ThrowRead(path_, "the file is too large (" + std::to_string(size_) + " bytes)");
    }
    // The capacity is fixed at the size seen on opening: bytes appended since are not read, and a
    // file that shrank leaves `bytes` below it.
    const auto capacity = static_cast<std::size_t>(size_);
    Tq::Raster::PixelBuffer buffer(capacity);
    // Peek reads from the start of the file too; the whole file is just a longer peek.
    bytes = Peek(buffer.data(), capacity);
    return buffer;
}

namespace {

// A name for the temporary: hidden, beside the target, unique within this process and unlikely
// to collide with another.
std::string TemporaryName(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    // The folder part keeps its slash: "/a/b.jpg" gives "/a/.b.jpg.<hex>.lumora-tmp". A bare name
    // stays relative to the working directory.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Keep the whole name well below NAME_MAX.
    if (base.size() > 180) {
        base.resize(180);
    }
    // At most 1 + 3 * 8 + 11 characters and the terminator, 37 bytes, given 32-bit values. With
    // the dot and 180 bytes of base the name reaches 217 bytes.
    char tag[40];
    std::snprintf(tag, sizeof tag, ".%x%x%x.lumora-tmp", static_cast<unsigned>(::getpid()),
                  counter.fetch_add(1) + attempt, static_cast<unsigned>(random()));
    return folder + "." + base + tag;
}

}  // namespace

WriterCalls SystemWriterCalls() {
    // The order must match the fields of WriterCalls. open is wrapped in a lambda because it is
    // variadic and does not convert to a pointer with three fixed parameters.
    return {
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        ::write,
        ::fdatasync,
        ::close,
        ::linkat,
        ::rename,
    };
}

WriterCalls& CurrentWriterCalls() {
    static WriterCalls calls = SystemWriterCalls();
    return calls;
}

namespace {

// Whether an unnamed file can be given a name through /proc (linkat with AT_EMPTY_PATH needs a
// privilege that a user lacks).
bool ProcFdAvailable() {
    // Asked once per process; the answer is kept.
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// The open of an unnamed file failed because the kernel or the file system has none.
bool NoUnnamedFiles(int error) {
    // A kernel that does not know O_TMPFILE sees a folder opened for writing and answers EISDIR.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

// Every throw in here happens while fd_ is negative and no temporary exists, so nothing is left to
// release.
OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) {
        ThrowWrite(path, "no file name was given");
    }
    struct stat target {};
    // stat follows links, so a link to a folder or device is refused like its target.
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        ThrowWrite(path, "a folder of that name exists");
    }
    if (exists && !S_ISREG(target.st_mode)) {
        ThrowWrite(path, "it exists and is not a regular file");
    }
    const WriterCalls& calls = CurrentWriterCalls();
    const std::size_t slash = path.rfind('/');
    // The temporary must be in the target's folder: neither a hard link nor a rename can cross
    // file systems.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // 0666 less the umask, like any new file; a replaced file keeps its permission bits.
    if (ProcFdAvailable()) {
        fd_ = calls.open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Only a lack of support falls through to the named temporary. Other errors, such as a
        // missing folder or denied permission, are final.
        if (fd_ < 0 && !NoUnnamedFiles(errno)) {
            ThrowWrite(path, errno == ENOENT ? "its folder does not exist" : ErrnoReason(errno));
        }
        unnamed_ = fd_ >= 0;
    }
    // Skipped when the unnamed file is open. O_EXCL makes a taken name fail with EEXIST instead of
    // opening someone else's file, and only that error leads to another try.
    for (unsigned attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        std::string temp = TemporaryName(path, attempt);
        fd_ = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0) {
            tempPath_ = std::move(temp);
            break;
        }
        if (errno == ENOENT) {
            ThrowWrite(path, "its folder does not exist");
        }
        if (errno != EEXIST) {
            ThrowWrite(path, ErrnoReason(errno));
        }
    }
    if (fd_ < 0) {
        ThrowWrite(path, "no temporary file could be created beside it");
    }
    if (exists) {
        (void)::fchmod(fd_, target.st_mode & 0777);
    }
}

OutputFile::~OutputFile() {
    Discard();
}

// Can run repeatedly: each resource is marked as gone once released. Closing is all that an
// unnamed, unlinked file needs to vanish, and after a successful Commit there is nothing left to
// do.
void OutputFile::Discard() noexcept {
    if (fd_ >= 0) {
        (void)CurrentWriterCalls().close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

void OutputFile::Fail(int error) {
    // The error arrives by value, so the calls made while discarding cannot change what is
    // reported.
    Discard();
    ThrowWrite(path_, ErrnoReason(error));
}

int OutputFile::TryWrite(const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const WriterCalls& calls = CurrentWriterCalls();
    // write may accept only part of the data; the loop goes on with the rest.
    while (size > 0) {
        const ssize_t n = calls.write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        // Zero bytes written without an error would repeat forever, so it counts as an I/O error.
        if (n == 0) {
            return EIO;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// A failure discards the output before throwing, so the object cannot be written to or committed
// afterwards.
void OutputFile::Write(const void* data, std::size_t size) {
    if (const int error = TryWrite(data, size); error != 0) {
        Fail(error);
    }
}

int OutputFile::LinkAs(const std::string& name) noexcept {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // The /proc entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes the new name
    // refer to that file and not to the entry.
    if (CurrentWriterCalls().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                                    AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

void OutputFile::Commit() {
    // fd_ is negative once a commit or a failure has ended the output.
    if (fd_ < 0) {
        ThrowWrite(path_, "the file was already completed");
    }
    const WriterCalls& calls = CurrentWriterCalls();
    // The data must be on disk before a name makes it visible, or a crash could leave an empty
    // file in place of the old one.
    if (calls.fdatasync(fd_) != 0) {
        Fail(errno);
    }
    if (unnamed_) {
        // A new target gets its name in one step; an existing one (or one that appears now) is
        // replaced by a rename, the only way to swap a file atomically.
        int error = EEXIST;
        struct stat existing {};
        // lstat and not stat, so that a dangling link at the target counts as existing and is
        // replaced by the rename.
        if (::lstat(path_.c_str(), &existing) != 0 && errno == ENOENT) {
            error = LinkAs(path_);
        }
        for (unsigned attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
            std::string temp = TemporaryName(path_, attempt);
            error = LinkAs(temp);
            if (error == 0) {
                tempPath_ = std::move(temp);
            }
        }
        if (error != 0) {
            Fail(error);
        }
    }
    // fd_ is cleared before the close, so that a failing close is not repeated by Discard on a
    // number that may by then belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (calls.close(fd) != 0) {
        const int error = errno;
        // An empty tempPath_ here means that the file was linked directly as the target, a name
        // that Discard does not know about.
        if (unnamed_ && tempPath_.empty()) {
            ::unlink(path_.c_str());  // linked as the target just now: take it back
        }
        Fail(error);
    }
    // Skipped after a direct link, where the target's name is already in place. On failure the
    // temporary is still recorded and Fail removes it.
    if (!tempPath_.empty() && calls.rename(tempPath_.c_str(), path_.c_str()) != 0) {
        Fail(errno);
    }
    // The temporary name is gone after the rename; forgetting it keeps the destructor from
    // unlinking it.
    tempPath_.clear();
}

}  // namespace Tq::Image::Detail
