#include "libs/image/io/Sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define LUMORA_SANITIZED 1
#endif
#endif

namespace Tq::Image::Detail {

namespace {

// Calls that change the file system by name or create files (opening for writing is filtered by
// its flags below).
constexpr int kFileSystemChanges[] = {
    SCMP_SYS(creat),
    SCMP_SYS(truncate),
    SCMP_SYS(unlink),
    SCMP_SYS(unlinkat),
    SCMP_SYS(rename),
    SCMP_SYS(renameat),
    SCMP_SYS(renameat2),
    SCMP_SYS(mkdir),
    SCMP_SYS(mkdirat),
    SCMP_SYS(rmdir),
    SCMP_SYS(link),
    SCMP_SYS(linkat),
    SCMP_SYS(symlink),
    SCMP_SYS(symlinkat),
    SCMP_SYS(chmod),
    SCMP_SYS(fchmod),
    SCMP_SYS(fchmodat),
    SCMP_SYS(chown),
    SCMP_SYS(fchown),
    SCMP_SYS(fchownat),
    SCMP_SYS(lchown),
    SCMP_SYS(mknod),
    SCMP_SYS(mknodat),
    SCMP_SYS(utime),
    SCMP_SYS(utimes),
    SCMP_SYS(utimensat),
    SCMP_SYS(futimesat),
    SCMP_SYS(setxattr),
    SCMP_SYS(lsetxattr),
    SCMP_SYS(fsetxattr),
    SCMP_SYS(removexattr),
    SCMP_SYS(lremovexattr),
    SCMP_SYS(fremovexattr),
    SCMP_SYS(mount),
    SCMP_SYS(umount2),
    SCMP_SYS(pivot_root),
    SCMP_SYS(chroot),
    SCMP_SYS(acct),
    SCMP_SYS(swapon),
    SCMP_SYS(swapoff),
    SCMP_SYS(ftruncate),
    SCMP_SYS(fallocate),
    SCMP_SYS(openat2),
    SCMP_SYS(open_by_handle_at),
    SCMP_SYS(name_to_handle_at),
    SCMP_SYS(io_uring_setup),
    SCMP_SYS(fanotify_init),
    SCMP_SYS(inotify_init1),
};
// The network: no socket to be had, nor a connection through one.
constexpr int kNetwork[] = {
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
    SCMP_SYS(listen), SCMP_SYS(accept),     SCMP_SYS(accept4),
};
// Other processes: none started, run, traced or signalled.
constexpr int kProcesses[] = {
    SCMP_SYS(fork),
    SCMP_SYS(vfork),
    SCMP_SYS(execve),
    SCMP_SYS(execveat),
    SCMP_SYS(ptrace),
    SCMP_SYS(process_vm_writev),
    SCMP_SYS(process_vm_readv),
    SCMP_SYS(tkill),
    SCMP_SYS(setns),
    SCMP_SYS(unshare),
    SCMP_SYS(kexec_load),
    SCMP_SYS(init_module),
    SCMP_SYS(finit_module),
    SCMP_SYS(bpf),
    SCMP_SYS(perf_event_open),
    SCMP_SYS(userfaultfd),
    SCMP_SYS(keyctl),
    SCMP_SYS(add_key),
    SCMP_SYS(request_key),
    SCMP_SYS(reboot),
    SCMP_SYS(pidfd_open),
    SCMP_SYS(pidfd_send_signal),
};
// Flags of open and openat that write, create or empty a file.
constexpr unsigned kWritingOpenFlags[] = {O_WRONLY, O_RDWR,   O_CREAT,
                                          O_TRUNC,  O_APPEND, __O_TMPFILE};

// The rules' argument tests, built as values (libseccomp's SCMP_A* macros are C compound literals).
scmp_arg_cmp Masked(unsigned arg, scmp_datum_t mask, scmp_datum_t value) {
    return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, value};
}
scmp_arg_cmp NotEqual(unsigned arg, scmp_datum_t value) {
    return scmp_arg_cmp{arg, SCMP_CMP_NE, value, 0};
}

std::string Failed(const char* what, int rc) {
    return std::string(what) + " (" + std::strerror(rc < 0 ? -rc : rc) + ")";
}

std::string InstallFilter() {
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        return "the system call filter could not be made";
    }
    struct Releaser {
        scmp_filter_ctx filter;
        ~Releaser() { ::seccomp_release(filter); }
    } releaser{filter};
    const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    int rc = 0;
    const auto all = [&](const int* begin, const int* end) {
        for (const int* call = begin; call != end && rc == 0; ++call) {
            rc = ::seccomp_rule_add(filter, refuse, *call, 0);
        }
    };
    all(std::begin(kFileSystemChanges), std::end(kFileSystemChanges));
    all(std::begin(kNetwork), std::end(kNetwork));
    all(std::begin(kProcesses), std::end(kProcesses));
    for (const unsigned flag : kWritingOpenFlags) {
        if (rc == 0) {
            rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(open), 1, Masked(1, flag, flag));
        }
        if (rc == 0) {
            rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(openat), 1, Masked(2, flag, flag));
        }
    }
    // Threads share the process (CLONE_THREAD); anything else would be a new process.
    if (rc == 0) {
        rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, Masked(0, CLONE_THREAD, 0));
    }
    // clone3 passes its flags in memory, out of the filter's sight: "not here", so that the C
    // library creates its threads with clone.
    if (rc == 0) {
        rc = ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    }
    // A signal only to this process (abort raises SIGABRT at itself).
    const auto self = static_cast<scmp_datum_t>(::getpid());
    if (rc == 0) {
        rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(kill), 1, NotEqual(0, self));
    }
    if (rc == 0) {
        rc = ::seccomp_rule_add(filter, refuse, SCMP_SYS(tgkill), 1, NotEqual(0, self));
    }
    if (rc != 0) {
        return Failed("a system call rule could not be added", rc);
    }
    rc = ::seccomp_load(filter);
    if (rc != 0) {
        return Failed("the system call filter could not be installed", rc);
    }
    return {};
}

}  // namespace

std::string EnterDecoderSandbox(uint64_t addressSpaceBytes) {
    // No core file of a crash: the crash is expected of a hostile file, and reported.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit noCore{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &noCore);
#ifndef LUMORA_SANITIZED
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0) {
        const rlim_t wanted = static_cast<rlim_t>(addressSpaceBytes);
        if (space.rlim_max == RLIM_INFINITY || wanted < space.rlim_max) {
            space.rlim_max = wanted;
        }
        if (space.rlim_cur == RLIM_INFINITY || space.rlim_cur > space.rlim_max) {
            space.rlim_cur = space.rlim_max;
        }
        if (::setrlimit(RLIMIT_AS, &space) != 0) {
            return Failed("the address space could not be limited", errno);
        }
    }
#else
    (void)addressSpaceBytes;
#endif
    return InstallFilter();
}

}  // namespace Tq::Image::Detail
