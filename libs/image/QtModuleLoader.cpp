// Loads the lumora_image_qt module on the first TIFF or BMP file (see QtModule.h).

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "libs/common/General.h"
#include "libs/image/QtModule.h"

namespace Tq::Image::Detail {

namespace {

std::once_flag loadOnce;
std::string moduleFile;  // set by the tests before the first load; else beside the executable
const QtCodecTable* codecs = nullptr;
std::string loadError;

void Load() {
    const std::string program = Tq::Common::General::GetExecutingPath();
    std::string file = moduleFile.empty() ? program + "/" + kQtModuleFile : moduleFile;
    // Never closed: the codecs stay in use until the process ends.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && moduleFile.empty()) {
        // Installed, the module lives in the program's private library folder.
        const std::string installed = program + "/../lib/lumora/" + kQtModuleFile;
        if (void* other = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            handle = other;
            file = installed;
        }
    }
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        loadError = reason != nullptr ? reason : file + " could not be loaded";
        return;
    }
    const auto entry = reinterpret_cast<QtCodecsEntry>(::dlsym(handle, kQtModuleEntry));
    const QtCodecTable* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != kQtCodecsVersion) {
        loadError = file + " is not the module of this program's version";
        return;
    }
    codecs = table;
}

}  // namespace

const QtCodecTable& QtCodecs(const std::string& path, bool forWrite) {
    std::call_once(loadOnce, Load);
    if (codecs == nullptr) {
        const std::string reason = "TIFF and BMP support is missing (" + loadError + ")";
        if (forWrite) {
            ThrowWrite(path, reason);
        }
        ThrowRead(path, reason);
    }
    return *codecs;
}

void SetQtModuleFileForTesting(std::string file) {
    moduleFile = std::move(file);
}

}  // namespace Tq::Image::Detail
