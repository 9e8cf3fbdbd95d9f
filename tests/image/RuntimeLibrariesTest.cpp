// The libraries opened at run time, from the one list that also gives the Debian packages their
// Depends: each can be opened, and each file is in the Debian package that the list names, so
// that a new soname or package name cannot leave the package without the library.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lumora/RuntimeLibraries.h"

namespace {

std::string Output(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    status = pipe != nullptr ? ::pclose(pipe) : -1;
    return out;
}

TEST(RuntimeLibraries, EachOpensAndIsHeldByItsDebianPackage) {
    int status = -1;
    Output("command -v dpkg-query >/dev/null 2>&1", status);
    const bool dpkg = status == 0;
    for (const auto& library : Tq::Image::kRuntimeLibraries) {
        SCOPED_TRACE(library.soname);
        void* handle = ::dlopen(library.soname, RTLD_LAZY | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << ::dlerror();
        if (handle != nullptr) {
            ::dlclose(handle);
        }
        if (!dpkg) {
            continue;
        }
        // "libtiff6:amd64: /usr/lib/x86_64-linux-gnu/libtiff.so.6"
        const std::string owners =
            Output(std::string("dpkg-query -S '*/") + library.soname + "' 2>/dev/null", status);
        ASSERT_EQ(status, 0) << "no Debian package holds " << library.soname;
        const std::string package = library.debianPackage;
        EXPECT_TRUE(owners.rfind(package + ":", 0) == 0 ||
                    owners.find("\n" + package + ":") != std::string::npos)
            << owners;
    }
}

}  // namespace
