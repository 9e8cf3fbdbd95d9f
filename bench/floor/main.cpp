// lumora-floor: reads and writes image files through Variety with no enhancement, one after
// another on one thread. It is the floor that lumora-batch --jobs 1 is measured against: what
// decoding and encoding alone cost.
//
//   lumora-floor --to OUTDIR [--format jpg|png|gif|tif|bmp] [--quality N] FILE...

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "libs/image/Variety.h"

using Tq::Image::ImageFileType;
using Tq::Image::Variety;

namespace {

int Usage() {
    std::fputs(
        "usage: lumora-floor --to OUTDIR [--format jpg|png|gif|tif|bmp] [--quality N] FILE...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string to;
    ImageFileType format = ImageFileType::jpg;
    Tq::Image::SaveOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--to" || arg == "--format" || arg == "--quality") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--to") {
                to = value;
            } else if (arg == "--format") {
                const auto type = Tq::Image::ImageFileTypeFromName(value);
                if (!type) {
                    return Usage();
                }
                format = *type;
            } else {
                options.jpegQuality = std::atoi(value.c_str());
            }
        } else if (arg.substr(0, 2) == "--") {
            return Usage();
        } else {
            files.emplace_back(arg);
        }
    }
    if (to.empty() || files.empty()) {
        return Usage();
    }

    int failures = 0;
    for (const auto& file : files) {
        try {
            Variety::SaveAsImageFile(Tq::Application::PlannedOutput(file, to, {}, format, false),
                                     format, Variety::LoadImageFile(file), options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora-floor: %s: %s\n", file.c_str(), e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
