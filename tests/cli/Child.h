#pragma once

// Runs lumora-batch as a child process with its stdout and stderr on pipes (or on a pseudo
// terminal), so that the tests see exactly what a user or a script would.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace LumoraTest {

// Exactly one of exitCode and signal is meaningful: a normal exit leaves signal at 0. An exitCode
// of 127 can also mean that execv itself failed.
struct RunResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

class Child {
  public:
    // Starts `program args...`. With `terminal`, stderr and stdout share a pseudo terminal
    // (read back through err).
    // `input`, when given, is the child's standard input (else /dev/null).
    Child(const std::string& program, const std::vector<std::string>& args, bool terminal = false,
          int input = -1) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);

        if (terminal) {
            int master = -1;
            pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
            if (pid_ == 0) {
                ::execv(program.c_str(), argv.data());
                ::_exit(127);
            }
            errFd_ = master;
        } else {
            int out[2];
            int err[2];
            if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe failed");
            }
            pid_ = ::fork();
            if (pid_ == 0) {
                ::dup2(out[1], STDOUT_FILENO);
                ::dup2(err[1], STDERR_FILENO);
                ::dup2(input >= 0 ? input : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
                ::execv(program.c_str(), argv.data());
                ::_exit(127);
            }
            ::close(out[1]);
            ::close(err[1]);
            outFd_ = out[0];
            errFd_ = err[0];
        }
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
    }

    // Reached with a live pid when Finish was not called, for instance after a failed assertion;
    // the wait keeps a zombie from staying behind.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseAll();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads stderr until a line containing `text` has arrived (true) or stderr ends (false).
    bool WaitForErrLine(const std::string& text) {
        // With "a\nbc\n" buffered, the first pass tests "a" and moves scanned_ to 2, the second
        // tests "bc" and moves it to 5. A later call resumes there, so one line never satisfies
        // two waits. An unfinished last line is not tested.
        for (;;) {
            const auto newline = err_.find('\n', scanned_);
            if (newline != std::string::npos) {
                const bool found =
                    err_.substr(scanned_, newline - scanned_).find(text) != std::string::npos;
                scanned_ = newline + 1;
                if (found) {
                    return true;
                }
                continue;
            }
            if (!ReadSome(errFd_, err_)) {
                return false;
            }
        }
    }

    // Call it before Finish, which gives up the pid.
    void Signal(int sig) { ::kill(pid_, sig); }

    // Reads both outputs to their end and waits for the exit.
    RunResult Finish() {
        // Polling both pipes together keeps the child from blocking on a full one while the other
        // is being read.
        std::vector<pollfd> fds;
        while (outFd_ >= 0 || errFd_ >= 0) {
            fds.clear();
            if (outFd_ >= 0) {
                fds.push_back({outFd_, POLLIN, 0});
            }
            if (errFd_ >= 0) {
                fds.push_back({errFd_, POLLIN, 0});
            }
            // After EINTR each revents is still 0, so the loop below does nothing and poll runs
            // again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                break;
            }
            for (const auto& p : fds) {
                // Any event counts, not just POLLIN: a hang-up without data must reach read to be
                // seen as the end.
                if (p.revents == 0) {
                    continue;
                }
                if (p.fd == outFd_ && !ReadSome(outFd_, out_)) {
                    ::close(outFd_);
                    outFd_ = -1;
                } else if (p.fd == errFd_ && !ReadSome(errFd_, err_)) {
                    ::close(errFd_);
                    errFd_ = -1;
                }
            }
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The pid may be reused once reaped, so the destructor must not signal it.
        pid_ = -1;
        RunResult result;
        result.out = out_;
        result.err = err_;
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        return result;
    }

  private:
    // False at the end of the stream (or EIO, which is how a pseudo terminal ends).
    static bool ReadSome(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    }

    void CloseAll() {
        if (outFd_ >= 0) {
            ::close(outFd_);
        }
        if (errFd_ >= 0) {
            ::close(errFd_);
        }
        outFd_ = errFd_ = -1;
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    // Offset in err_ just past the last complete line that WaitForErrLine examined.
    std::size_t scanned_ = 0;
};

// The program must be a path, since execv does not search PATH.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    Child child(program, args);
    return child.Finish();
}

}  // namespace LumoraTest
