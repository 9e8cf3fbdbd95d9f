/*
 * Builds the messages for failed reads and writes and throws them as TqException. Callers pass a
 * bare reason, either their own text or the one ErrnoReason picks for a system error, and the
 * throwing functions add the path and the final period.
 */
#include "libs/image/io/Errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "libs/common/TqException.h"

namespace Tq::Image::Detail {

using Tq::Common::TqException;

void ThrowRead(const std::string& path, std::string_view reason) {
    throw TqException("Cannot read \"" + path + "\": " + std::string(reason) + ".");
}

void ThrowWrite(const std::string& path, std::string_view reason) {
    throw TqException("Cannot write \"" + path + "\": " + std::string(reason) + ".");
}

// Takes the error as a value, so a caller that must clean up first should save errno beforehand,
// as the cleanup may change it. Values without a wording here fall through to the system's own
// text.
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

}  // namespace Tq::Image::Detail
