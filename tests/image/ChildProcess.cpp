/*
 * Forks a child, runs the body there and brings its text back over a pipe, behind a first line
 * with the memory growth. The parent reads to the end of the pipe before it waits, so a report
 * larger than the pipe's buffer cannot block both. The report counts only if the child exits with
 * status 0 and that first line arrived.
 */
#include "ChildProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

namespace Tq::Image::Test {

namespace {

long PeakKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds) {
    ChildOutcome outcome;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        outcome.report = "pipe failed";
        return outcome;
    }
    // Unflushed stdio output would otherwise be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::alarm(timeoutSeconds);
        // The peak does not fall, so a body that stays below this starting value gives a growth of
        // 0.
        const long start = PeakKb();
        std::string report;
        try {
            report = body();
        } catch (const std::exception& error) {
            report = std::string("exception: ") + error.what();
        }
        WriteAll(pipeFds[1], std::to_string(PeakKb() - start) + "\n" + report);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    // Splits at the first newline alone: "120\na\nb" gives growthKb 120 and the report "a\nb".
    const std::size_t newline = received.find('\n');
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && newline != std::string::npos) {
        outcome.exited = true;
        outcome.growthKb = std::stol(received.substr(0, newline));
        outcome.report = received.substr(newline + 1);
    }
    return outcome;
}

}  // namespace Tq::Image::Test
