/*
 * Finds the running executable's folder through the /proc/self/exe link and falls back to "." when
 * the link cannot be read.
 */
#include "libs/common/General.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace Tq::Common {

std::string General::GetExecutingPath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return ".";
    }
    // readlink writes no terminating null, so the length is n.
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace Tq::Common
