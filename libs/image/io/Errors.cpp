/*
 * Builds the failures reported for reading and writing image files and throws them as exceptions.
 * The overloads taking a code or plain words turn it into a Failure and pass it to the Failure
 * overload of the same direction, which names the path in an outer failure and wraps the reason
 * inside. ErrnoReason throws nothing; it turns a system error number into a reason for those
 * functions.
 */
#include "libs/image/io/Errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "libs/common/TqException.h"

namespace Tq::Image::Detail {

using Tq::Common::Failure;

using Tq::Common::TqException;

void ThrowRead(const std::string& path, const Failure& reason) {
    throw TqException(Failure(FileReason::cannotRead, {path}).Wrapping(reason));
}

void ThrowRead(const std::string& path, FileReason reason) {
    ThrowRead(path, Failure(reason));
}

void ThrowRead(const std::string& path, std::string_view reason) {
    ThrowRead(path, Failure::Text(std::string(reason)));
}

void ThrowWrite(const std::string& path, const Failure& reason) {
    throw TqException(Failure(FileReason::cannotWrite, {path}).Wrapping(reason));
}

void ThrowWrite(const std::string& path, FileReason reason) {
    ThrowWrite(path, Failure(reason));
}

void ThrowWrite(const std::string& path, std::string_view reason) {
    ThrowWrite(path, Failure::Text(std::string(reason)));
}

// Takes the number as an argument rather than reading errno, so a caller can save it before a
// cleanup call that might change it.
Failure ErrnoReason(int error) {
    switch (error) {
        case ENOENT:
            return Failure(FileReason::noSuchFile);
        case ENOTDIR:
            return Failure(FileReason::notAFolderInPath);
        case EACCES:
        case EPERM:
            return Failure(FileReason::permissionDenied);
        case ELOOP:
            return Failure(FileReason::tooManyLinks);
        case ENAMETOOLONG:
            return Failure(FileReason::pathTooLong);
        case ENOSPC:
            return Failure(FileReason::diskFull);
        case EDQUOT:
            return Failure(FileReason::quotaExhausted);
        case EROFS:
            return Failure(FileReason::readOnlyFileSystem);
        case EISDIR:
            return Failure(FileReason::isAFolder);
        case EIO:
            return Failure(FileReason::inputOutputError);
        default:
            break;
    }
    // Reached by a number without a case above, such as EMFILE.
    return Failure::Text(std::strerror(error));
}

}  // namespace Tq::Image::Detail
