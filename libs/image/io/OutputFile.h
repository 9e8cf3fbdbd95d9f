#pragma once

// The atomic output of an image file. Internal to libs/image.

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace Tq::Image::Detail {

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
