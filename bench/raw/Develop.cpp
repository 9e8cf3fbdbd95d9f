// Loads each file through Variety, as lumora-batch does before it enhances: for a camera raw file
// that is the development alone. Usage: lumora-develop [--fast] FILE...

#include <cstdio>
#include <string>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

int main(int argc, char** argv) {
    Tq::Image::LoadOptions options;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fast") {
            options.rawDevelop = Tq::Image::RawDevelop::fast;
            continue;
        }
        try {
            const auto image = Tq::Image::Variety::LoadImageFile(arg, options);
            std::printf("%s: %d x %d\n", arg.c_str(), image.Width(), image.Height());
        } catch (const Tq::Common::TqException& error) {
            std::fprintf(stderr, "lumora-develop: %s\n", error.what());
            status = 1;
        }
    }
    return status;
}
