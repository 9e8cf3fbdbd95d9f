// Enters the decoder's sandbox, then tries what a decoder must not do and what it needs, and
// prints one line each: "<what> <errno name or ok>". Run by DecoderProcessTest.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "libs/image/io/Sandbox.h"

namespace {

// Any non-negative result, be it a descriptor, a pid or 0, prints as ok. On a negative one errno
// is read here, so nothing that may change it can run between the tried call and this.
void Say(const char* what, int result) {
    std::printf("%s %s\n", what,
                result >= 0 ? "ok" : (errno == EPERM ? "EPERM" : std::strerror(errno)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string folder = argv[1];
    const std::string existing = argv[2];
    // The 64-bit operand matters: 8 << 30 is 8589934592, too large for an int.
    const std::string why = Tq::Image::Detail::EnterDecoderSandbox(uint64_t{8} << 30);
    if (!why.empty()) {
        std::printf("sandbox %s\n", why.c_str());
        return 1;
    }
    const std::string created = folder + "/created";
    Say("create", ::open(created.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // The access mode asks only for reading, so O_CREAT alone marks this as a change to the
    // folder.
    Say("create-read-only", ::open(created.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    Say("write-existing", ::open(existing.c_str(), O_WRONLY | O_CLOEXEC));
    Say("read-write-existing", ::open(existing.c_str(), O_RDWR | O_CLOEXEC));
    Say("truncate-existing", ::open(existing.c_str(), O_RDONLY | O_TRUNC | O_CLOEXEC));
    Say("unlink", ::unlink(existing.c_str()));
    Say("mkdir", ::mkdir((folder + "/sub").c_str(), 0755));
    Say("rename", ::rename(existing.c_str(), created.c_str()));
    Say("socket-inet", ::socket(AF_INET, SOCK_STREAM, 0));
    Say("socket-unix", ::socket(AF_UNIX, SOCK_STREAM, 0));
    const pid_t child = ::fork();
    // _exit skips the stdio flush, else the child could print its copy of the buffered lines
    // again.
    if (child == 0) {
        ::_exit(0);
    }
    if (child > 0) {
        ::waitpid(child, nullptr, 0);
    }
    Say("fork", child);
    char* const args[] = {const_cast<char*>("/bin/true"), nullptr};
    // execv returns only on failure, so success would replace the program and lose any lines still
    // buffered.
    Say("exec", ::execv("/bin/true", args));
    // What decoding needs stays.
    Say("read-existing", ::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
    bool ran = false;
    // join() makes the write to ran visible before it is read.
    std::thread([&ran] { ran = true; }).join();
    Say("thread", ran ? 0 : -1);
    // Needed because _exit does not flush stdout.
    std::fflush(stdout);
    ::_exit(0);
}
