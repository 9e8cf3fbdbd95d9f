#pragma once

// A system library opened on first use rather than linked: libheif and libjxl (with the codecs
// they pull in) would add more than 20 ms to the start of every process that links libs/image,
// a batch of JPEGs included. Internal to libs/image.
//
// Each user lists the functions it calls with an X-macro and gets a table of pointers typed from
// the library's own header, so that a signature change fails to compile.

#include <dlfcn.h>

#include <string>

namespace Tq::Image::Detail {

// Opens `soname` (never closed: its functions stay in use until the process ends). nullptr and
// `error` set when it cannot be loaded.
inline void* OpenLibrary(const char* soname, std::string& error) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : std::string(soname) + " could not be loaded";
    }
    return handle;
}

// Resolves `name` into `slot`; false and `error` set when the library lacks it.
template <class Function>
bool Resolve(void* handle, const char* name, Function& slot, std::string& error) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (slot == nullptr) {
        error = std::string("the function ") + name + " is missing";
        return false;
    }
    return true;
}

}  // namespace Tq::Image::Detail
