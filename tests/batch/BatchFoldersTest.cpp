#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/BatchFolders.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using LumoraTest::TempDir;
using Tq::Application::FromNativePath;
using Tq::Application::IsSameFolder;

QString Q(const fs::path& p) {
    return FromNativePath(p.string());
}

class BatchFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir / "in" / "sub");
        fs::create_directories(dir / "Out");
        fs::create_directories(dir / "out");
    }
    TempDir dir;
};

// One folder is one device and inode: letter case is the file system's business, not the text's.
TEST_F(BatchFoldersTest, SameFolderByIdentityOnDisk) {
    const fs::path in = dir / "in";
    fs::create_directory_symlink(in, dir / "link");
    const struct {
        fs::path a;
        fs::path b;
        bool same;
    } cases[] = {
        {in, in, true},
        {in, in / "", true},            // a trailing separator
        {in, in / "sub" / "..", true},  // through ".."
        {in, in / "." / "sub" / ".." / ".", true},
        {in, dir / "link", true},  // through a link
        {dir / "link" / "sub", in / "sub", true},
        {dir / "Out", dir / "out", false},  // two folders whose names differ only in case
        {dir / "IN", in, false},            // "IN" does not exist on this file system
        {in, in / "sub", false},            // a folder inside the other is another folder
        {in, dir / "out", false},
        {dir / "missing", dir / "missing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSameFolder(Q(c.a), Q(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(IsSameFolder(Q(c.b), Q(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

TEST_F(BatchFoldersTest, RelativePathsAreTakenFromTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    EXPECT_TRUE(IsSameFolder(QStringLiteral("in"), Q(dir / "in")));
    EXPECT_FALSE(IsSameFolder(QStringLiteral("in"), Q(dir / "out")));
    fs::current_path(previous);
}

}  // namespace
