#pragma once

// A system library opened on first use rather than linked: libtiff, libheif, libjxl and LibRaw
// (with the codecs they pull in) would add more than 20 ms to the start of every process that
// links libs/image, a batch of JPEGs included. Internal to libs/image.
//
// Each user lists the functions it calls with an X-macro and gets a table of pointers typed from
// the library's own header, so that a signature change fails to compile:
//
//     #define LUMORA_TIFF_FUNCTIONS(X) X(TIFFOpen) X(TIFFClose)
//     struct TiffApi { LUMORA_TIFF_FUNCTIONS(LUMORA_LAZY_SLOT) };
//     bool LoadTiff(TiffApi& api, std::string& error) {
//         void* handle = OpenLibrary(LUMORA_TIFF_LIBRARY, error);
//         return handle != nullptr LUMORA_TIFF_FUNCTIONS(LUMORA_LAZY_RESOLVE);
//     }
//     LazyLibrary<TiffApi> tiff("TIFF", LoadTiff);

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "libs/image/io/ImageFiles.h"
// LUMORA_<NAME>_LIBRARY, the file names of the libraries, from the one list that also gives the
// Debian packages their Depends (cmake/RuntimeLibraries.cmake).
#include "lumora/RuntimeLibraries.h"

// A member of the table for the function `name`, typed from its declaration.
#define LUMORA_LAZY_SLOT(name) decltype(&::name) name = nullptr;
// `&& Resolve(...)` for the function `name`: chained after a test of `handle`, stops at the first
// function missing. Expects `handle`, `api` and `error` in scope.
#define LUMORA_LAZY_RESOLVE(name) &&Resolve(handle, #name, api.name, error)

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

// The table of one library, loaded once per process by `load` on the first Require. A library
// that cannot be loaded stays missing: every later use gets the same error, without a retry.
template <class Api>
class LazyLibrary {
  public:
    // Fills the table; false with `error` set when the library or one of its functions is
    // missing.
    using Loader = bool (*)(Api& api, std::string& error);

    // `support` names what is missing in the error: "<support> support is missing (<why>)".
    LazyLibrary(const char* support, Loader load) : support_(support), load_(load) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The table, loading it on the first call; the read error for `path` (the write error when
    // `forWrite`) when the library is missing.
    const Api& Require(const std::string& path, bool forWrite) {
        std::call_once(once_, [this] { loaded_ = load_(api_, error_); });
        if (!loaded_) {
            const std::string reason =
                std::string(support_) + " support is missing (" + error_ + ")";
            if (forWrite) {
                ThrowWrite(path, reason);
            }
            ThrowRead(path, reason);
        }
        return api_;
    }
    // The table, for code that runs only after a successful Require.
    const Api& Table() const { return api_; }

  private:
    const char* support_;
    Loader load_;
    std::once_flag once_;
    bool loaded_ = false;
    std::string error_;
    Api api_;
};

}  // namespace Tq::Image::Detail
