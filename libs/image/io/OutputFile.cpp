#include "libs/image/io/OutputFile.h"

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
#include "libs/image/io/Errors.h"

namespace Tq::Image::Detail {

using Tq::Common::Failure;

using Tq::Common::TqException;

namespace {

// A name for the temporary: hidden, beside the target, unique within this process and unlikely
// to collide with another.
std::string TemporaryName(const std::string& path, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Keep the whole name well below NAME_MAX.
    if (base.size() > 180) {
        base.resize(180);
    }
    char tag[40];
    std::snprintf(tag, sizeof tag, ".%x%x%x.lumora-tmp", static_cast<unsigned>(::getpid()),
                  counter.fetch_add(1) + attempt, static_cast<unsigned>(random()));
    return folder + "." + base + tag;
}

}  // namespace

WriterCalls SystemWriterCalls() {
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
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// The open of an unnamed file failed because the kernel or the file system has none.
bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) {
        ThrowWrite(path, "no file name was given");
    }
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        ThrowWrite(path, FileReason::folderOfThatName);
    }
    if (exists && !S_ISREG(target.st_mode)) {
        ThrowWrite(path, "it exists and is not a regular file");
    }
    const WriterCalls& calls = CurrentWriterCalls();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // 0666 less the umask, like any new file; a replaced file keeps its permission bits.
    if (ProcFdAvailable()) {
        fd_ = calls.open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0 && !NoUnnamedFiles(errno)) {
            ThrowWrite(path,
                       errno == ENOENT ? Failure(FileReason::folderMissing) : ErrnoReason(errno));
        }
        unnamed_ = fd_ >= 0;
    }
    for (unsigned attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        std::string temp = TemporaryName(path, attempt);
        fd_ = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ >= 0) {
            tempPath_ = std::move(temp);
            break;
        }
        if (errno == ENOENT) {
            ThrowWrite(path, FileReason::folderMissing);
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
    Discard();
    ThrowWrite(path_, ErrnoReason(error));
}

int OutputFile::TryWrite(const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const WriterCalls& calls = CurrentWriterCalls();
    while (size > 0) {
        const ssize_t n = calls.write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void OutputFile::Write(const void* data, std::size_t size) {
    if (const int error = TryWrite(data, size); error != 0) {
        Fail(error);
    }
}

int OutputFile::LinkAs(const std::string& name) noexcept {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (CurrentWriterCalls().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                                    AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

void OutputFile::Commit() {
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
    const int fd = std::exchange(fd_, -1);
    if (calls.close(fd) != 0) {
        const int error = errno;
        if (unnamed_ && tempPath_.empty()) {
            ::unlink(path_.c_str());  // linked as the target just now: take it back
        }
        Fail(error);
    }
    if (!tempPath_.empty() && calls.rename(tempPath_.c_str(), path_.c_str()) != 0) {
        Fail(errno);
    }
    tempPath_.clear();
}

}  // namespace Tq::Image::Detail
