// The batch job shared by lumora-batch and the window: folders built in the test run through
// PlanJob and RunItem as both front ends run them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/runner/CommitQueue.h"
#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::CheckFolders;
using Tq::Application::CountItems;
using Tq::Application::FolderConflict;
using Tq::Application::IsSidecarName;
using Tq::Application::IsWriterTemporaryName;
using Tq::Application::ItemStatus;
using Tq::Application::JobCounts;
using Tq::Application::JobError;
using Tq::Application::JobPlan;
using Tq::Application::JobRequest;
using Tq::Application::PlanJob;
using Tq::Application::PlannedOutput;
using Tq::Application::RunItem;
using Tq::Application::SameFolder;
using Tq::Application::StatusName;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// Runs small folders of generated images through planning, encoding and committing, and compares
// the results with what a front end reports. The folder table and several single tests go through
// RunJob, which plans first, runs the entries still marked planned, and then walks the output
// folder. Other tests call the folder checks, the output naming and the file name rules directly,
// without running a job. The last test splits the work into EncodeItem and CommitItem, with a
// CommitQueue carrying each encoded file to another thread.
void Image(const fs::path& path, uint32_t seed, ImageFileType type = ImageFileType::png) {
    fs::create_directories(path.parent_path());
    Variety::SaveAsImageFile(path.string(), type, MakeNoiseImage(seed));
}

// What a run of the job gave: the status of each input (relative to the input folder), the
// files in the output folder (relative), the counts and the exit status a front end reports.
struct Outcome {
    std::map<std::string, std::string> status;
    std::set<std::string> written;
    JobCounts counts;
    // Kept whole after the run, so that tests can also read messages, failed stages and the
    // numbers of folders left out.
    JobPlan plan;
    int exitStatus = 0;
};

// Plans and runs a job over one input folder. The folders in the options are replaced by the two
// arguments; the other options pass through. The output folder must exist by the time the items
// have run, since walking a missing one throws.
Outcome RunJob(const fs::path& in, const fs::path& out, const JobRequest& options) {
    JobRequest request = options;
    request.inputs = {in.string()};
    request.outputFolder = out.string();
    Outcome outcome;
    outcome.plan = PlanJob(request);
    for (auto& item : outcome.plan.items) {
        // Items that the plan has already decided, such as clashes and files that are not images,
        // keep their status and never reach RunItem. The loop takes items by reference because
        // RunItem records its result in the item.
        if (item.status == ItemStatus::planned) {
            RunItem(item, {EnhanceConfig(), request.format});
        }
        // The relative path is taken from the text alone. fs::relative would resolve links, so
        // link.png pointing to a.png would be recorded as a.png and the two entries would fall
        // together.
        outcome.status[fs::path(item.input).lexically_relative(in).string()] =
            StatusName(item.status);
    }
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        // Folders are left out, so a folder that sits on an output name does not count as a
        // written file.
        if (entry.is_regular_file()) {
            outcome.written.insert(fs::relative(entry.path(), out).string());
        }
    }
    outcome.counts = CountItems(outcome.plan.items);
    // Only a failed item gives 1. Clashes, skipped files and files that are not images leave the
    // status at 0.
    outcome.exitStatus = outcome.counts.failed > 0 ? 1 : 0;
    return outcome;
}

// One row of the folder table: how to fill the folders, the options to run with, and everything
// the run should give. Rows are filled by position, so a new field belongs at the end with a
// default, or every row must change.
struct FolderCase {
    const char* name;
    // Gets the output folder too, so that a row can put something in the way there before the run.
    std::function<void(const fs::path& in, const fs::path& out)> build;
    bool recursive;
    bool keepExtension;
    // Must name every entry the plan lists, whatever became of it. A file expected to be passed
    // over without an entry is simply absent here.
    std::map<std::string, std::string> status;
    std::set<std::string> written;
    int exitStatus;
    // The last two fields default to 0, so rows that leave no folder out can stop at the exit
    // status.
    std::size_t subfoldersLeftOut = 0;
    std::size_t folderLinksLeftOut = 0;
};

// GoogleTest finds this by argument type and prints the row's name in a failure; without it the
// struct would be shown as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchJobFolderTest : public ::testing::TestWithParam<FolderCase> {};

// Builds the row's folders, runs the job, and compares the results both ways: a missing entry
// fails the test as much as an unexpected one, since whole maps and sets are compared.
TEST_P(BatchJobFolderTest, WrittenSetReasonsCountsAndExitStatus) {
    const FolderCase& c = GetParam();
    TempDir dir;
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    c.build(in, out);
    // Taken after the build step and before the run, so that the later comparison shows any change
    // the job made to its inputs.
    const auto inputsBefore = Snapshot(in);

    JobRequest request;
    request.format = ImageFileType::png;
    request.recursive = c.recursive;
    request.keepExtension = c.keepExtension;
    const Outcome outcome = RunJob(in, out, request);

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.written, c.written);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.plan.subfoldersLeftOut, c.subfoldersLeftOut);
    EXPECT_EQ(outcome.plan.folderLinksLeftOut, c.folderLinksLeftOut);
    EXPECT_EQ(Snapshot(in), inputsBefore);

    // Every decided entry says why; every written one names an output that exists.
    for (const auto& item : outcome.plan.items) {
        if (item.status == ItemStatus::written) {
            EXPECT_TRUE(fs::is_regular_file(item.output)) << item.input;
            EXPECT_TRUE(item.message.empty()) << item.input;
        } else {
            EXPECT_FALSE(item.message.empty()) << item.input;
        }
    }
    const JobCounts& n = outcome.counts;
    // The expected map has one key for each input, so its size is also the number the job must
    // report as listed.
    EXPECT_EQ(n.listed, c.status.size());
    // Every listed item must fall in exactly one of these counts; a new status without a count of
    // its own would break this sum.
    EXPECT_EQ(
        n.written + n.failed + n.notImages + n.skipped + n.outputExists + n.clashes + n.notStarted,
        n.listed);
    // RunJob goes through the whole plan without stopping, so no item may be left waiting.
    EXPECT_EQ(n.notStarted, 0u);
}

// These texts must equal what StatusName returns, as RunJob stores that text for the comparison.
const std::string W = "written";
const std::string F = "failed";
// An input passed over because its output already exists carries this text too; only the counts
// tell the two cases apart.
const std::string S = "skipped";
const std::string N = "not-image";
const std::string C = "clash";

// The function at the end turns each row's name into the test's name, so the names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Folders, BatchJobFolderTest,
    ::testing::Values(FolderCase{"Sidecars",
                                 [](const fs::path& in, const fs::path&) {
                                     Image(in / "a.png", 1);
                                     WriteFile(in / "a.png.xmp", "<x:xmpmeta/>");
                                     // The content could be decoded, yet the expected status is
                                     // not-image: the name alone settles it for a sidecar.
                                     Image(in / "IMG_2.THM", 2, ImageFileType::jpg);  // JPEG bytes
                                     WriteFile(in / "IMG_3.AAE", "<plist/>");
                                     WriteFile(in / "Thumbs.db", "\xd0\xcf\x11\xe0");
                                     WriteFile(in / "photo.jpg.json", "{}");
                                 },
                                 false,
                                 false,
                                 {{"a.png", W},
                                  {"a.png.xmp", N},
                                  {"IMG_2.THM", N},
                                  {"IMG_3.AAE", N},
                                  {"Thumbs.db", N},
                                  {"photo.jpg.json", N}},
                                 {"a.png"},
                                 0},
                      FolderCase{
                          "TextAndEmptyFiles",
                          [](const fs::path& in, const fs::path&) {
                              Image(in / "a.png", 3);
                              WriteFile(in / "notes.txt", "notes\n");
                              // An empty file is expected as not-image and not as failed, even
                              // with an image extension, so it does not turn the exit status to 1.
                              WriteFile(in / "empty.jpg", "");
                              // A bitmap begins with the two letters BM. This file shares only the
                              // first, which must not be enough to take it for an image.
                              WriteFile(in / "BMP-like.txt", "Bxx");
                          },
                          false,
                          false,
                          {{"a.png", W}, {"notes.txt", N}, {"empty.jpg", N}, {"BMP-like.txt", N}},
                          {"a.png"},
                          0},
                      FolderCase{"HiddenFiles",
                                 [](const fs::path& in, const fs::path&) {
                                     Image(in / "a.png", 4);
                                     // A hidden file in the folder itself still gets an entry, as
                                     // not-image, although its content is a good PNG.
                                     Image(in / ".hidden.png", 5);
                                     // A hidden folder is not entered even in a recursive run:
                                     // b.png has no entry, and the folder is not counted among
                                     // those left out.
                                     Image(in / ".git" / "b.png", 6);
                                 },
                                 true,
                                 false,
                                 {{"a.png", W}, {".hidden.png", N}},
                                 {"a.png"},
                                 0},
                      FolderCase{"DamagedJpeg",
                                 [](const fs::path& in, const fs::path&) {
                                     Image(in / "a.png", 7);
                                     Image(in / "damaged.jpg", 8, ImageFileType::jpg);
                                     // Cutting the file in half keeps its beginning, so it is
                                     // still recognised as a JPEG and then fails when it is
                                     // decoded. That is the difference between failed and
                                     // not-image.
                                     fs::resize_file(in / "damaged.jpg",
                                                     fs::file_size(in / "damaged.jpg") / 2);
                                     // The PNG signature is complete, so the file counts as an
                                     // image by its content, and the missing rest makes it a
                                     // failure.
                                     WriteFile(in / "claims.png",
                                               "\x89PNG\r\n\x1a\n but nothing more");
                                 },
                                 false,
                                 false,
                                 {{"a.png", W}, {"damaged.jpg", F}, {"claims.png", F}},
                                 {"a.png"},
                                 1},
                      FolderCase{
                          "PngNamedJpg",
                          [](const fs::path& in, const fs::path&) { Image(in / "photo.jpg", 9); },
                          false,
                          false,
                          {{"photo.jpg", W}},
                          {"photo.png"},
                          0},
                      FolderCase{"MonthSubfolders",
                                 [](const fs::path& in, const fs::path&) {
                                     // Without recursion neither image is listed. The last value
                                     // of the row, 2, is the number of subfolders left out, which
                                     // lets a front end explain an empty result.
                                     Image(in / "2024-01" / "a.png", 10);
                                     Image(in / "2024-02" / "b.png", 11);
                                 },
                                 false,
                                 false,
                                 {},
                                 {},
                                 0,
                                 2},
                      FolderCase{
                          "MonthSubfoldersRecursive",
                          [](const fs::path& in, const fs::path&) {
                              Image(in / "2024-01" / "a.png", 10);
                              Image(in / "2024-02" / "b.png", 11);
                              // The subfolders are repeated below the output folder and only the
                              // extension changes: 2024-02/day/c.jpg becomes 2024-02/day/c.png.
                              Image(in / "2024-02" / "day" / "c.jpg", 12, ImageFileType::jpg);
                              // An empty folder gives no entry and does not disturb the run.
                              fs::create_directory(in / "empty");
                          },
                          true,
                          false,
                          {{"2024-01/a.png", W}, {"2024-02/b.png", W}, {"2024-02/day/c.jpg", W}},
                          {"2024-01/a.png", "2024-02/b.png", "2024-02/day/c.png"},
                          0},
                      FolderCase{"LinkToAFolderIsNotFollowed",
                                 [](const fs::path& in, const fs::path&) {
                                     Image(in / "sub" / "a.png", 13);
                                     // The link target is relative to the folder holding the link.
                                     // Following it would list sub/a.png a second time as
                                     // link/a.png.
                                     fs::create_directory_symlink("sub", in / "link");
                                     // This link leads back to the input folder, so following it
                                     // would go round through sub/up/sub/up. Both links are
                                     // counted, which gives the 2 at the end of the row.
                                     fs::create_directory_symlink("..",
                                                                  in / "sub" / "up");  // a loop
                                 },
                                 true,
                                 false,
                                 {{"sub/a.png", W}},
                                 {"sub/a.png"},
                                 0,
                                 0,
                                 2},
                      FolderCase{"LinksThatLeadNowhereOrRoundInALoop",
                                 [](const fs::path& in, const fs::path&) {
                                     Image(in / "a.png", 14);
                                     // A link to a file is read like the file and gets an output
                                     // under the link's own name, unlike a link to a folder.
                                     fs::create_symlink("a.png", in / "link.png");
                                     fs::create_symlink("gone.jpg", in / "dangling.jpg");
                                     // Two links that point at each other never reach a file.
                                     // Asking for their type must end in a skipped entry and not
                                     // in an exception that stops the job.
                                     fs::create_symlink("loop2.jpg", in / "loop1.jpg");
                                     fs::create_symlink("loop1.jpg", in / "loop2.jpg");
                                     // Opening a pipe that nobody writes to would block the run
                                     // for good, so it has to be skipped before it is opened.
                                     // ASSERT_EQ works here because the lambda returns nothing,
                                     // and it leaves only the lambda.
                                     ASSERT_EQ(::mkfifo((in / "pipe.jpg").c_str(), 0600), 0);
                                 },
                                 false,
                                 false,
                                 {{"a.png", W},
                                  {"link.png", W},
                                  {"dangling.jpg", S},
                                  {"loop1.jpg", S},
                                  {"loop2.jpg", S},
                                  {"pipe.jpg", S}},
                                 {"a.png", "link.png"},
                                 0},
                      FolderCase{
                          "ClashingNames",
                          [](const fs::path& in, const fs::path&) {
                              // All three would be written as IMG_1.png. The input listed last
                              // keeps the name: in byte order .jpg, .png, .tif, so the tif is
                              // written and the other two are clashes.
                              Image(in / "IMG_1.jpg", 15, ImageFileType::jpg);
                              Image(in / "IMG_1.png", 16);
                              Image(in / "IMG_1.tif", 17, ImageFileType::tif);
                              Image(in / "IMG_2.png", 18);
                          },
                          false,
                          false,
                          {{"IMG_1.jpg", C}, {"IMG_1.png", C}, {"IMG_1.tif", W}, {"IMG_2.png", W}},
                          {"IMG_1.png", "IMG_2.png"},
                          0},
                      FolderCase{"ClashingNamesWithKeepExtension",
                                 [](const fs::path& in, const fs::path&) {
                                     // With the input's extension in the name the same three
                                     // inputs get three different outputs, so nothing clashes.
                                     Image(in / "IMG_1.jpg", 15, ImageFileType::jpg);
                                     Image(in / "IMG_1.png", 16);
                                     Image(in / "IMG_1.tif", 17, ImageFileType::tif);
                                 },
                                 false,
                                 true,
                                 {{"IMG_1.jpg", W}, {"IMG_1.png", W}, {"IMG_1.tif", W}},
                                 {"IMG_1-jpg.png", "IMG_1-png.png", "IMG_1-tif.png"},
                                 0},
                      FolderCase{"OutputNameTakenByAFolder",
                                 [](const fs::path& in, const fs::path& out) {
                                     Image(in / "a.png", 19);
                                     Image(in / "b.png", 20);
                                     // A file cannot take the place of a folder, so a.png fails.
                                     // The row also checks that b.png after it is still written,
                                     // and that the folder is not reported as a written file.
                                     fs::create_directory(out / "a.png");
                                 },
                                 false,
                                 false,
                                 {{"a.png", F}, {"b.png", W}},
                                 {"b.png"},
                                 1},
                      FolderCase{"WriterTemporariesAreNeverInputs",
                                 [](const fs::path& in, const fs::path&) {
                                     Image(in / "a.png", 21);
                                     // Unlike .hidden.png above, this file must get no entry at
                                     // all, not even as not-image, although it holds a good image.
                                     Image(in / ".a.png.3f9a0c.lumora-tmp", 22);
                                 },
                                 false,
                                 false,
                                 {{"a.png", W}},
                                 {"a.png"},
                                 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Permissions do not bind root, so this row cannot sit in the table above.
TEST(BatchJobTest, AReadOnlyOutputFolderFailsEveryImageAndNothingElse) {
    // Root can write to a folder whatever its mode, so both images would be written and the
    // expected failures would not occur.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    TempDir dir;
    Image(dir / "in" / "a.png", 23);
    Image(dir / "in" / "b.png", 24);
    WriteFile(dir / "in" / "notes.txt", "x");
    fs::create_directory(dir / "out");
    // Making a file needs write permission on the folder that holds it. Read permission stays, so
    // RunJob can still walk the folder afterwards.
    fs::permissions(dir / "out", fs::perms::owner_write, fs::perm_options::remove);
    const Outcome outcome = RunJob(dir / "in", dir / "out", JobRequest{});
    // Given back straight after the run and before the checks, so the folder is writable again
    // whatever they find.
    fs::permissions(dir / "out", fs::perms::owner_write, fs::perm_options::add);
    // The text file keeps the status it got in the plan, because it never comes to writing.
    EXPECT_EQ(outcome.status,
              (std::map<std::string, std::string>{{"a.png", F}, {"b.png", F}, {"notes.txt", N}}));
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_EQ(outcome.exitStatus, 1);
}

// A failed item names the step that failed, so that the window can say "could not be read"
// rather than "could not be written" for a damaged photo.
TEST(BatchJobTest, AFailedItemNamesTheStepThatFailed) {
    using Tq::Application::FileStage;
    using Tq::Application::JobItem;
    TempDir dir;
    Image(dir / "in" / "fine.png", 31);
    Image(dir / "in" / "damaged.png", 32);
    // Half a PNG still has its signature, so the item gets as far as decoding and fails there.
    fs::resize_file(dir / "in" / "damaged.png", fs::file_size(dir / "in" / "damaged.png") / 2);
    // An image of one single value can be read, but the enhance step is expected to refuse it,
    // which gives a failure between reading and writing.
    Variety::SaveAsImageFile((dir / "in" / "flat.png").string(), ImageFileType::png,
                             MakeConstantImage(90));
    // A file stands where the output's parent folder should be, so the folder cannot be made and
    // the failure falls in the write step, with the same input that succeeds in the first case.
    WriteFile(dir / "blocker", "a file where a folder should be");
    struct Case {
        const char* input;
        fs::path output;
        ItemStatus status;
        FileStage stage;
    };
    const Case cases[] = {
        {"fine.png", dir / "out" / "fine.png", ItemStatus::written, FileStage::none},
        {"damaged.png", dir / "out" / "damaged.png", ItemStatus::failed, FileStage::read},
        {"flat.png", dir / "out" / "flat.png", ItemStatus::failed, FileStage::enhance},
        {"fine.png", dir / "blocker" / "fine.png", ItemStatus::failed, FileStage::write},
    };
    for (const Case& c : cases) {
        // The item is made by hand and marked planned, so RunItem is tested without PlanJob and
        // the output path can be chosen freely.
        JobItem item{(dir / "in" / c.input).string(), c.output.string(), ItemStatus::planned, {}};
        RunItem(item, {EnhanceConfig(), ImageFileType::png});
        EXPECT_EQ(item.status, c.status) << c.input << " " << item.message;
        EXPECT_EQ(item.failedStage, c.stage) << c.input << " " << item.message;
        // An output file must be there exactly when the item says written, so a failure at any of
        // the three steps leaves nothing under the output's name.
        EXPECT_EQ(fs::exists(c.output), c.status == ItemStatus::written) << c.input;
    }
}

// Files that crash the library decoding them (kept from the fuzzers) among good photos: each
// fails at reading with the reason and its name; every good photo is written.
TEST(BatchJobTest, FilesThatCrashTheirDecoderFailAloneAtReading) {
    TempDir dir;
    // The files come from the source folder, so the test needs the source tree and not only the
    // build.
    const fs::path kept = fs::path(LUMORA_SOURCE_DIR) / "tests/fuzz_regressions";
    const std::vector<fs::path> crashers = {kept / "fuzz_heif/heif_crash1.avif",
                                            kept / "fuzz_heif/heif_crash3.avif",
                                            kept / "fuzz_raw/libraw_segv.tif"};
    fs::create_directories(dir / "in");
    for (const fs::path& crasher : crashers) {
        // Copied under their own names, which appear again as keys in the expected statuses.
        fs::copy_file(crasher, dir / "in" / crasher.filename());
    }
    Image(dir / "in" / "a.png", 41);
    Image(dir / "in" / "b.jpg", 42, ImageFileType::jpg);
    Image(dir / "in" / "c.avif", 43, ImageFileType::avif);
    JobRequest request;
    request.format = ImageFileType::png;
    // The output folder is not made beforehand: writing the good images has to create it, or
    // RunJob's walk over it would throw.
    const Outcome outcome = RunJob(dir / "in", dir / "out", request);
    // A crash inside this process would end the test program before it came to this line, so
    // reaching it already shows that the crash was kept apart.
    EXPECT_EQ(outcome.status, (std::map<std::string, std::string>{{"heif_crash1.avif", F},
                                                                  {"heif_crash3.avif", F},
                                                                  {"libraw_segv.tif", F},
                                                                  {"a.png", W},
                                                                  {"b.jpg", W},
                                                                  {"c.avif", W}}));
    EXPECT_EQ(outcome.written, (std::set<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(outcome.exitStatus, 1);
    for (const auto& item : outcome.plan.items) {
        if (item.status == ItemStatus::failed) {
            EXPECT_EQ(item.failedStage, Tq::Application::FileStage::read) << item.input;
            // The message must hold the full input path in quotes, followed by the reason. Text
            // around it is allowed, as only the presence of this part is checked.
            EXPECT_NE(item.message.find("\"" + item.input + "\": the decoder crashed on this file"),
                      std::string::npos)
                << item.message;
        }
    }
}

TEST(BatchJobTest, InputsKeepTheirOrderAndFoldersListInByteOrder) {
    TempDir dir;
    // Given out of order, and chosen so that byte order differs from alphabetical order: B is
    // 0x42, _ is 0x5F, a is 0x61 and b is 0x62.
    for (const char* name : {"b.png", "B.png", "a.png", "_.png"}) {
        // One seed serves for all four, because this test only plans and compares names.
        Image(dir / "f" / name, 25);
    }
    Image(dir / "z.png", 26);
    JobRequest request;
    // The file is given before the folder and must stay first. Sorting the whole list would put
    // z.png last.
    request.inputs = {(dir / "z.png").string(), (dir / "f").string()};
    request.outputFolder = (dir / "out").string();
    std::vector<std::string> order;
    for (const auto& item : PlanJob(request).items) {
        order.push_back(fs::path(item.input).filename().string());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"z.png", "B.png", "_.png", "a.png", "b.png"}));

    // An input that does not exist refuses the whole plan by throwing, even though the other two
    // are good; it does not become a failed entry.
    request.inputs.push_back((dir / "missing").string());
    EXPECT_THROW(PlanJob(request), JobError);
}

// --skip-existing is decided before anything is written, and a clash loser stays a clash.
TEST(BatchJobTest, SkipExistingLooksAtTheOutputsBeforeTheRun) {
    TempDir dir;
    Image(dir / "in" / "a.png", 27);
    Image(dir / "in" / "b.jpg", 28, ImageFileType::jpg);
    // Both b files would be written as b.png, and no such output exists yet. The name goes to
    // b.png, and b.jpg stays a clash and is not reported as skipped.
    Image(dir / "in" / "b.png", 29);
    fs::create_directory(dir / "out");
    // The text is no image: the output only has to exist to be left alone, whatever it holds.
    WriteFile(dir / "out" / "a.png", "earlier");
    JobRequest request;
    request.format = ImageFileType::png;
    request.skipExisting = true;
    const Outcome outcome = RunJob(dir / "in", dir / "out", request);
    EXPECT_EQ(outcome.status,
              (std::map<std::string, std::string>{{"a.png", S}, {"b.jpg", C}, {"b.png", W}}));
    // The status text is the same "skipped" for both reasons, so the counts are checked to see
    // that the item is in the right one.
    EXPECT_EQ(outcome.counts.outputExists, 1u);
    EXPECT_EQ(outcome.counts.skipped, 0u);
    EXPECT_EQ(ReadFile(dir / "out" / "a.png"), "earlier");
}

// One pair of folders with the conflict expected between them. The paths are joined to the test's
// own folder, so rows can use links and ".." inside it.
struct ConflictCase {
    const char* name;
    const char* input;   // relative to the test folder
    const char* output;  // relative to the test folder
    bool recursive;
    FolderConflict expected;
};

// Shows a failing row by its name, as for the folder table.
void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderConflictTest : public ::testing::TestWithParam<ConflictCase> {};

// One folder is one device and inode; inside means below it, through links and "..".
TEST_P(FolderConflictTest, ByDeviceAndInode) {
    TempDir dir;
    fs::create_directories(dir / "in" / "sub" / "deeper");
    // Two folders whose names differ only in case, so this test needs a file system that tells
    // case apart.
    fs::create_directories(dir / "CaseA");
    fs::create_directories(dir / "casea");
    fs::create_directories(dir / "out");
    fs::create_directory_symlink(dir / "in", dir / "link");
    // The link leads two levels down, so that "deeplink/.." is in/sub on disk, while shortening
    // the text would give the test folder itself.
    fs::create_directory_symlink(dir / "in" / "sub" / "deeper", dir / "deeplink");
    WriteFile(dir / "in" / "a.png", "x");
    const ConflictCase& c = GetParam();
    JobRequest request;
    request.inputs = {(dir / c.input).string()};
    request.outputFolder = (dir / c.output).string();
    request.recursive = c.recursive;
    // Receives the input that causes the conflict. It must come back exactly as the request gave
    // it, and not resolved, so that a message can show the user's own path.
    std::string conflicting;
    EXPECT_EQ(CheckFolders(request, &conflicting), c.expected);
    if (c.expected != FolderConflict::none) {
        EXPECT_EQ(conflicting, request.inputs.front());
    }
}

// An input below the output folder is a conflict only in a recursive run. With input in/sub and
// output in, a file sub/x.png below the input would be written to in/sub/x.png, inside the input
// again; a flat run writes into in itself. For an input that is a file, the folder holding it is
// compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderConflictTest,
    ::testing::Values(
        ConflictCase{"Same", "in", "in", false, FolderConflict::same},
        ConflictCase{"SameWithSlash", "in", "in/", false, FolderConflict::same},
        ConflictCase{"SameThroughDotDot", "in", "in/sub/..", false, FolderConflict::same},
        ConflictCase{"SameThroughALink", "link", "in", false, FolderConflict::same},
        ConflictCase{"NamesDifferingInCase", "CaseA", "casea", false, FolderConflict::none},
        ConflictCase{"OutputInside", "in", "in/sub", false, FolderConflict::outputInsideInput},
        ConflictCase{"OutputDeepInside", "in", "in/sub/deeper", false,
                     FolderConflict::outputInsideInput},
        ConflictCase{"OutputToBeMadeInside", "in", "in/new", false,
                     FolderConflict::outputInsideInput},
        ConflictCase{"OutputInsideThroughALink", "link", "in/sub", false,
                     FolderConflict::outputInsideInput},
        // On disk "deeplink/.." is in/sub, whatever the text says.
        ConflictCase{"DotDotAfterALinkIsResolvedOnDisk", "in", "deeplink/..", false,
                     FolderConflict::outputInsideInput},
        ConflictCase{"InputInsideOutputFlat", "in/sub", "in", false, FolderConflict::none},
        ConflictCase{"InputInsideOutputRecursive", "in/sub", "in", true,
                     FolderConflict::inputInsideOutput},
        ConflictCase{"Apart", "in", "out", true, FolderConflict::none},
        ConflictCase{"FileInTheOutputFolder", "in/a.png", "in", false, FolderConflict::same},
        ConflictCase{"FileElsewhere", "in/a.png", "out", false, FolderConflict::none}),
    [](const auto& p) { return std::string(p.param.name); });

// GoogleTest makes a new fixture for each test, so each one gets its own temporary folder and a
// link made in one is not seen by another.
class SameFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir / "in" / "sub");
        // Out and out must be two folders for the case rows to mean anything, which again needs a
        // file system that tells case apart.
        fs::create_directories(dir / "Out");
        fs::create_directories(dir / "out");
    }
    TempDir dir;
};

// One folder is one device and inode: letter case is the file system's business, not the text's.
TEST_F(SameFolderTest, SameFolderByIdentityOnDisk) {
    const fs::path in = dir / "in";
    // Made before the table is used, because SameFolder looks at the disk and the rows with "link"
    // depend on it.
    fs::create_directory_symlink(in, dir / "link");
    // The row with "missing" on both sides expects false although the texts are equal: a folder
    // that does not exist has no device and inode to compare.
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
        EXPECT_EQ(SameFolder(c.a.string(), c.b.string()), c.same) << c.a << " vs " << c.b;
        // Asked again with the sides exchanged, since the answer must not depend on which folder
        // comes first.
        EXPECT_EQ(SameFolder(c.b.string(), c.a.string()), c.same) << c.b << " vs " << c.a;
    }
}

TEST_F(SameFolderTest, RelativePathsAreTakenFromTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end; other tests would otherwise run from a temporary folder.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    // One path is relative and the other absolute, so they can agree only if the first is resolved
    // from the current folder.
    EXPECT_TRUE(SameFolder("in", (dir / "in").string()));
    EXPECT_FALSE(SameFolder("in", (dir / "out").string()));
    fs::current_path(previous);
}

// Checks the naming rule on text alone; none of these inputs or folders has to exist. With keep
// set, the last extension is joined to the base name by a dash: a.b.tif has the base a.b and gives
// a.b-tif.jpg. Without an extension no dash is added, which covers README, "a." with nothing after
// its dot, and .hidden, whose leading dot starts a name.
TEST(PlannedOutputTest, BaseNameTheFormatAndWithKeepExtensionTheInputsExtension) {
    const struct {
        // Only the base name and extension should reach the output; the subfolder is given apart,
        // in relative.
        const char* input;
        bool keep;
        // The subfolder to repeat below the output folder. Empty means directly in it, with no
        // extra separator.
        const char* relative;
        const char* expected;
    } cases[] = {
        {"IMG_1.png", false, "", "out/IMG_1.jpg"},
        {"IMG_1.png", true, "", "out/IMG_1-png.jpg"},
        {"IMG_1.JPG", true, "", "out/IMG_1-JPG.jpg"},
        {"a.b.tif", true, "", "out/a.b-tif.jpg"},
        {"README", true, "", "out/README.jpg"},
        {"a.", true, "", "out/a.jpg"},
        {".hidden", true, "", "out/.hidden.jpg"},
        {"x.png", false, "2024/01", "out/2024/01/x.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlannedOutput(c.input, "out", c.relative, ImageFileType::jpg, c.keep), c.expected)
            << c.input << " keep=" << c.keep;
    }
}

TEST(SidecarAndTemporaryNamesTest, KnownNamesOnly) {
    // The list mixes upper and lower case, extensions added after an image's own extension, and
    // whole names such as Thumbs.db.
    for (const char* name :
         {"a.xmp", "IMG_1.CR2.xmp", "IMG_1.THM", "IMG_1.aae", "a.pp3", "a.jpg.dop",
          "photo.jpg.json", "Thumbs.db", "desktop.ini", "C0001M01.XML"}) {
        EXPECT_TRUE(IsSidecarName(name)) << name;
    }
    // Only the end of the name counts: a.xmp.png is an image, and "xmp" without a dot has no
    // extension at all.
    for (const char* name : {"a.jpg", "xmp", "a.xmp.png", "thumbs.db.png", "json.tif"}) {
        EXPECT_FALSE(IsSidecarName(name)) << name;
    }
    // The form is a dot, a name, a dot, lower-case hex digits and the ending .lumora-tmp. The name
    // may hold dots itself: in .x.y.z.ab.lumora-tmp the digits are ab.
    for (const char* name :
         {".a.jpg.1f2e3d.lumora-tmp", ".a.0.lumora-tmp", ".x.y.z.ab.lumora-tmp"}) {
        EXPECT_TRUE(IsWriterTemporaryName(name)) << name;
    }
    // Each name breaks one part of the form: no leading dot, an upper-case digit, an empty name,
    // no digits, something after the ending, and the ending alone. A loose match would hide a
    // user's own files from the job.
    for (const char* name : {"a.jpg.1f.lumora-tmp", ".a.jpg.1F.lumora-tmp", "..1f.lumora-tmp",
                             ".a.jpg..lumora-tmp", ".a.jpg.1f.lumora-tmp.x", ".lumora-tmp"}) {
        EXPECT_FALSE(IsWriterTemporaryName(name)) << name;
    }
}

}  // namespace

namespace {

// Files flushed and named on the queue's thread while the caller goes on: every item gets its
// status and its `done` call, in the order given, and a commit that fails (here the target has
// become a folder meanwhile) fails that item alone and leaves no file behind.
TEST(CommitQueueTest, CommitsInOrderAndAFailedCommitFailsOnlyItsItem) {
    using Tq::Application::CommitQueue;
    using Tq::Application::EncodeItem;
    using Tq::Application::JobItem;
    TempDir dir;
    // Sized once and never resized, because the callback reaches the items by index from the
    // queue's thread while the loop goes on.
    std::vector<JobItem> items(4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string name = "p" + std::to_string(i);
        Image(dir / "in" / (name + ".png"), 40 + static_cast<uint32_t>(i));
        items[i].input = (dir / "in" / (name + ".png")).string();
        items[i].output = (dir / "out" / (name + ".jpg")).string();
        items[i].status = ItemStatus::planned;
    }
    // Declared outside the block, like the items, so that both outlive the queue whose callback
    // refers to them.
    std::vector<std::string> done;
    {
        // Runs on the queue's thread. An item is touched by the loop until it is added and by the
        // callback after that, so the two threads do not work on the same item at once and no lock
        // is needed here.
        CommitQueue commits(1, [&](std::size_t index, Tq::Image::PendingFile&& file) {
            Tq::Application::CommitItem(items[index], std::move(file));
            done.push_back(items[index].output);
        });
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto file = EncodeItem(items[i], {EnhanceConfig(), ImageFileType::jpg});
            // An encode that fails gives an empty file and puts the reason in the item, so the
            // test stops here with that message and does not queue the file.
            ASSERT_FALSE(file.Empty()) << items[i].message;
            if (i == 2) {
                // Made after the encoding and before the file is queued, so the encoding has
                // succeeded and only the commit meets the folder. The parent folder exists by
                // then, which create_directory needs.
                fs::create_directory(items[i].output);
            }
            // The file is moved into the queue, and from here on the loop leaves this item alone.
            commits.Add(i, std::move(file));
        }
        // Waits for the queued commits. The checks below read the items and the list filled on the
        // other thread, so they must come after this.
        commits.Finish();
    }
    std::vector<std::string> outputs;
    for (const auto& item : items) {
        outputs.push_back(item.output);
    }
    // Item 2 must be in this list as well: a failed commit still gets its call, and in its turn.
    EXPECT_EQ(done, outputs);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].status, i == 2 ? ItemStatus::failed : ItemStatus::written) << i;
    }
    // The message has to name the output, as the failure lies with the target and not with the
    // photo.
    EXPECT_NE(items[2].message.find("p2.jpg"), std::string::npos) << items[2].message;
    // The whole listing is compared, so a temporary file left by the failed commit would show up
    // as an extra name. The entry p2.jpg is the folder.
    EXPECT_EQ(Names(dir / "out"),
              (std::vector<std::string>{"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"}));
    EXPECT_TRUE(fs::is_directory(dir / "out" / "p2.jpg"));
    // The commit must neither replace the folder nor put the file inside it.
    EXPECT_TRUE(fs::is_empty(dir / "out" / "p2.jpg"));
}

}  // namespace
