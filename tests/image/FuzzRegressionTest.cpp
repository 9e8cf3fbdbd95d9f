// Inputs that once crashed a fuzz target, kept under tests/fuzz_regressions/<target>/: each must
// now load or be refused with a read error, through the same entry point as any file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> RegressionFiles() {
    std::vector<std::string> files;
    const fs::path root = LUMORA_FUZZ_REGRESSIONS;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            files.push_back(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

TEST(FuzzRegressions, EveryKeptInputLoadsOrIsRefused) {
    const std::vector<std::string> files = RegressionFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no input has been kept";
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = std::string(LUMORA_FUZZ_REGRESSIONS) + "/" + file;
        try {
            (void)Variety::LoadImageFile(path);
        } catch (const Tq::Common::TqException& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Cannot read \"" + path + "\": ", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace Tq::Image::Test
