// The Debian package, built from this build folder with `cpack -G DEB` as the README says.
// Skipped where dpkg-deb is missing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "InstallSupport.h"
#include "lumora/RuntimeLibraries.h"

namespace LumoraTest {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the Debian package once for the whole group of tests and checks what came out.
// SetUpTestSuite runs cpack into a temporary folder and keeps the package path and the log in
// static members. SetUp then skips or fails each test before its body if there is nothing to look
// at. The tests read the control fields, list the contents, run the extracted programs and pass
// the package to lintian, with dpkg-deb run through one helper.
const std::string appId = LUMORA_APP_ID;

class Package : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::string(LUMORA_DPKG_DEB).empty()) {
            return;
        }
        // The folder is held by pointer so that TearDownTestSuite can delete it at a known moment,
        // after the last test has used the package in it.
        folder_ = std::make_unique<TempFolder>();
        const RunResult r = RunIn(folder_->Path(), LUMORA_CPACK,
                                  {"-G", "DEB", "-B", folder_->Path().string(), "--config",
                                   std::string(LUMORA_BUILD_DIR) + "/CPackConfig.cmake"});
        // Kept because the suite setup checks nothing itself: SetUp prints this log when no
        // package turned up.
        log_ = Describe(r);
        // Looks at the top level only, so a package must lie directly in the folder given to cpack
        // with -B.
        for (const auto& entry : fs::directory_iterator(folder_->Path())) {
            if (entry.path().extension() == ".deb") {
                deb_ = entry.path();
            }
        }
    }
    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override {
        // The suite setup returning early does not stop the tests, so the same condition is tested
        // again here to skip each one.
        if (std::string(LUMORA_DPKG_DEB).empty()) {
            GTEST_SKIP() << "dpkg-deb is not installed";
        }
        ASSERT_FALSE(deb_.empty()) << "cpack made no package\n" << log_;
    }

    static RunResult DpkgDeb(const std::vector<std::string>& args) {
        return RunIn(folder_->Path(), LUMORA_DPKG_DEB, args);
    }

    inline static std::unique_ptr<TempFolder> folder_;
    inline static fs::path deb_;
    inline static std::string log_;
};

TEST_F(Package, ControlNamesTheProgramAndItsLibraries) {
    const RunResult r = DpkgDeb({"-f", deb_.string()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_THAT(r.out, HasSubstr("Package: lumora\n"));
    // The newline ends the match, so that version 1.2 would not be satisfied by 1.2.1.
    EXPECT_THAT(r.out, HasSubstr("Version: " LUMORA_VERSION "\n"));
    EXPECT_THAT(r.out, HasSubstr("Section: graphics\n"));
    // From dpkg-shlibdeps, not written by hand.
    EXPECT_THAT(r.out,
                AllOf(HasSubstr("libqt6widgets6"), HasSubstr("libjpeg62-turbo"),
                      HasSubstr("libpng16-16"), HasSubstr("libseccomp2"), HasSubstr("libc6")));
    // The libraries opened at run time, which dpkg-shlibdeps cannot see, from the list that
    // gives the lazy loader their file names.
    std::string depends = r.out.substr(r.out.find("\nDepends: ") + 1);
    // The added comma lets the last entry match like the others: "Depends: libfoo1 (>= 2),
    // libbar3" becomes "... libbar3,", where " libbar3," is found. The leading space and the comma
    // or " (" keep a name from matching inside a longer one.
    depends = depends.substr(0, depends.find('\n')) + ",";
    for (const auto& library : Tq::Image::kRuntimeLibraries) {
        EXPECT_THAT(depends, AnyOf(HasSubstr(std::string(" ") + library.debianPackage + ","),
                                   HasSubstr(std::string(" ") + library.debianPackage + " (")))
            << library.soname;
    }
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test; the architecture part of the name is left open.
    EXPECT_EQ(deb_.filename().string().rfind("lumora_" LUMORA_VERSION "_", 0), 0u) << deb_;
}

TEST_F(Package, HoldsTheProgramsAndTheirFilesUnderUsr) {
    const RunResult r = DpkgDeb({"-c", deb_.string()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // Each path ends in a newline, so "./usr/bin/lumora" is not satisfied by the line for
    // lumora-batch.
    for (const std::string& file :
         {std::string("./usr/bin/lumora\n"), std::string("./usr/bin/lumora-batch\n"),
          std::string("./usr/libexec/lumora/lumora-decoder\n"),
          std::string("./usr/share/lumora/Lumora_Manual.pdf\n"),
          "./usr/share/applications/" + appId + ".desktop\n",
          "./usr/share/metainfo/" + appId + ".metainfo.xml\n",
          std::string("./usr/share/icons/hicolor/48x48/apps/lumora.png\n"),
          std::string("./usr/share/man/man1/lumora-batch.1.gz\n"),
          std::string("./usr/share/bash-completion/completions/lumora-batch\n")}) {
        EXPECT_THAT(r.out, HasSubstr(file));
    }
    EXPECT_THAT(r.out, Not(HasSubstr("./usr/local")));
}

TEST_F(Package, ExtractedProgramsWorkFromAnotherFolder) {
    TempFolder root;
    // Extraction with -x unpacks the files without installing them, so the programs run from a
    // root that is not /usr.
    const RunResult x = DpkgDeb({"-x", deb_.string(), root.Path().string()});
    ASSERT_EQ(x.exitCode, 0) << Describe(x);
    TempFolder elsewhere;
    const RunResult batch =
        RunIn(elsewhere.Path(), (root.Path() / "usr/bin/lumora-batch").string(), {"--version"});
    EXPECT_EQ(batch.exitCode, 0) << Describe(batch);
    EXPECT_EQ(batch.out, "lumora-batch " LUMORA_VERSION "\n");
    const RunResult viewer =
        RunIn(elsewhere.Path(), (root.Path() / "usr/bin/lumora").string(), {"--list-manuals"});
    EXPECT_EQ(viewer.exitCode, 0) << Describe(viewer);
    // The expected path is resolved first, since the temporary folder may itself be reached
    // through a link. It shows that the manuals are found beside the extracted program and not at
    // a fixed place.
    EXPECT_THAT(viewer.out, HasSubstr((fs::canonical(root.Path()) / "usr/share/lumora").string()));
}

TEST_F(Package, LintianFindsNoErrors) {
    // Lintian is looked for separately from dpkg-deb, so its absence skips this test alone.
    if (std::string(LUMORA_LINTIAN).empty()) {
        GTEST_SKIP() << "lintian is not installed";
    }
    const RunResult r = RunIn(folder_->Path(), LUMORA_LINTIAN,
                              {"--fail-on", "error", "--no-tag-display-limit", deb_.string()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // Warnings are listed, not failed on: see the package notes in the README.
    std::cout << r.out;
}

}  // namespace
}  // namespace LumoraTest
