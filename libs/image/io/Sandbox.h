#pragma once

// The rights of the decoder helper (DecoderProcess.h) once it holds its input: a seccomp filter
// (libseccomp) for the rest of the process. Internal to libs/image.
//
// Refused with EPERM: opening anything for writing or creating, and every call that changes the
// file system (unlink, rename, mkdir, chmod, truncate, ...); creating a socket, connecting,
// binding; starting a process or running a program (fork, vfork, clone without CLONE_THREAD,
// exec), signalling another process, tracing. clone3 answers ENOSYS, so that threads fall back
// to clone, whose flags the filter can read. Everything else stays: the libraries' threads,
// memory, reading and mapping (libraries loaded on first use open their files read-only),
// writing to descriptors already open (the result's memory file, the parent's socket).

#include <cstdint>
#include <string>

namespace Tq::Image::Detail {

// Limits the address space to `addressSpaceBytes` (not under the sanitizers, whose shadow
// memory needs terabytes of it) and installs the filter. Empty on success, else why not.
std::string EnterDecoderSandbox(uint64_t addressSpaceBytes);

}  // namespace Tq::Image::Detail
