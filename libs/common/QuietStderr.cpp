/*
 * Silences descriptor 2 by counting: the first live QuietStderr points it at /dev/null, the last
 * to go points it back at the saved copy, and those in between change only the count. One mutex
 * covers count and redirection, so no thread sees a switch half made.
 */
#include "libs/common/QuietStderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace Tq::Common {

namespace {

std::mutex quietMutex;
int quietCount = 0;  // the QuietStderr objects alive, under quietMutex

}  // namespace

int ProgramStderr() {
    // Made once, before any silence: the first QuietStderr asks for it first.
    static const int fd = [] {
        const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        return copy >= 0 ? copy : STDERR_FILENO;
    }();
    return fd;
}

QuietStderr::QuietStderr() {
    const int real = ProgramStderr();
    const std::lock_guard lock(quietMutex);
    // When the copy could not be made, real is descriptor 2 itself; redirecting it would leave
    // nothing to restore from.
    if (quietCount++ == 0 && real != STDERR_FILENO) {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
}

QuietStderr::~QuietStderr() {
    const int real = ProgramStderr();
    const std::lock_guard lock(quietMutex);
    if (--quietCount == 0 && real != STDERR_FILENO) {
        // Text buffered during the silence must drain into /dev/null before the real stderr
        // returns.
        std::fflush(stderr);
        ::dup2(real, STDERR_FILENO);
    }
}

void WriteProgramStderr(std::string_view text) {
    const int fd = ProgramStderr();
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace Tq::Common
