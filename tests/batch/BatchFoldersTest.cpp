#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/BatchFolders.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using LumoraTest::TempDir;
using LumoraTest::WriteFile;
using Tq::Application::FromNativePath;
using Tq::Application::IsSameFolder;
using Tq::Application::ListFolderFiles;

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

TEST_F(BatchFoldersTest, SameFolderByTextIgnoringCaseOrByIdentityOnDisk) {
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
        {dir / "Out", dir / "out", true},  // two folders, but the text ignores case
        {dir / "IN", in, true},            // "IN" does not exist; the text decides
        {in, in / "sub", false},           // a folder inside the other is another folder
        {in, dir / "out", false},
        {dir / "missing", dir / "missing2", false},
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

TEST_F(BatchFoldersTest, ListsEveryRegularFileDirectlyInsideSortedByName) {
    const fs::path in = dir / "in";
    for (const char* name :
         {"b.png", "a.jpg", ".hidden", "Z-upper.bmp", "no-extension", "c d.tif"}) {
        WriteFile(in / name, "x");
    }
    WriteFile(in / "sub" / "inside-sub.png", "x");
    fs::create_symlink(in / "a.jpg", in / "link-to-file");
    fs::create_symlink(in / "gone", in / "broken-link");
    fs::create_directory_symlink(in / "sub", in / "link-to-folder");
    ASSERT_EQ(::mkfifo((in / "pipe").c_str(), 0600), 0);

    const auto files = ListFolderFiles(Q(in));
    ASSERT_TRUE(files.has_value());
    std::vector<std::string> expected;
    for (const char* name :
         {".hidden", "Z-upper.bmp", "a.jpg", "b.png", "c d.tif", "link-to-file", "no-extension"}) {
        expected.push_back((in / name).string());
    }
    EXPECT_EQ(*files, expected);
}

TEST_F(BatchFoldersTest, AnEmptyFolderListsNothingAndAFailureIsNotEmpty) {
    const auto empty = ListFolderFiles(Q(dir / "out"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    WriteFile(dir / "file.png", "x");
    EXPECT_FALSE(ListFolderFiles(Q(dir / "missing")).has_value());
    EXPECT_FALSE(ListFolderFiles(Q(dir / "file.png")).has_value());  // not a folder
}

TEST_F(BatchFoldersTest, AFolderThatCannotBeReadFailsTheListing) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const fs::path in = dir / "in";
    WriteFile(in / "a.png", "x");
    fs::permissions(in, fs::perms::owner_read, fs::perm_options::remove);
    EXPECT_FALSE(ListFolderFiles(Q(in)).has_value());
    // Names readable, but the entries cannot be looked at.
    fs::permissions(in, fs::perms::owner_read, fs::perm_options::add);
    fs::permissions(in, fs::perms::owner_exec, fs::perm_options::remove);
    EXPECT_FALSE(ListFolderFiles(Q(in)).has_value());
    fs::permissions(in, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
