// RAW+JPEG folders in the batch job: a camera raw file and the camera's rendering of the same
// shot give one result, from the file preferred, never a clash; --keep-extension keeps both.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"
#include "tests/support/DngWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::CountItems;
using Tq::Application::EnhanceConfig;
using Tq::Application::ItemStatus;
using Tq::Application::JobCounts;
using Tq::Application::JobRequest;
using Tq::Application::PairPreference;
using Tq::Application::PlanJob;
using Tq::Application::RunItem;
using Tq::Application::StatusName;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// The rendered images are 37 wide: the output tells its source.
const int32_t kRawWidth = Tq::Test::RampShot().width;

void Dng(const fs::path& path) {
    // ASSERT_TRUE leaves only this helper when it fails: the test is marked failed, but Folder and
    // the test body carry on.
    ASSERT_TRUE(Tq::Test::WriteDng(path.string()));
}

void Rendered(const fs::path& path, ImageFileType type, uint32_t seed) {
    Variety::SaveAsImageFile(path.string(), type, MakeNoiseImage(seed));
}

// IMG_1: NEF (a DNG's bytes) + JPG; IMG_2: dng + tif; IMG_3: dng + png (PNG is no camera's
// rendering: an ordinary clash); IMG_4: a JPEG alone.
void Folder(const fs::path& in) {
    Dng(in / "IMG_1.NEF");
    Rendered(in / "IMG_1.JPG", ImageFileType::jpg, 1);
    Dng(in / "IMG_2.dng");
    Rendered(in / "IMG_2.tif", ImageFileType::tif, 2);
    Dng(in / "IMG_3.dng");
    Rendered(in / "IMG_3.png", ImageFileType::png, 3);
    Rendered(in / "IMG_4.jpg", ImageFileType::jpg, 4);
}

// One setting of the request and the full expected outcome: status maps each input name to its
// final status name, and writtenWidth lists the files that may be in the output folder with the
// width that betrays their source.
struct PairCase {
    const char* name;
    PairPreference prefer;
    bool keepExtension;
    std::map<std::string, std::string> status;
    std::map<std::string, int32_t> writtenWidth;  // output -> width (kRawWidth: from a raw)
};

const PairCase kPairCases[] = {
    {"PreferRaw",
     PairPreference::raw,
     false,
     {{"IMG_1.JPG", "paired"},
      {"IMG_1.NEF", "written"},
      {"IMG_2.dng", "written"},
      {"IMG_2.tif", "paired"},
      {"IMG_3.dng", "clash"},
      {"IMG_3.png", "written"},
      {"IMG_4.jpg", "written"}},
     {{"IMG_1.jpg", kRawWidth}, {"IMG_2.jpg", kRawWidth}, {"IMG_3.jpg", 37}, {"IMG_4.jpg", 37}}},
    {"PreferRendered",
     PairPreference::rendered,
     false,
     {{"IMG_1.JPG", "written"},
      {"IMG_1.NEF", "paired"},
      {"IMG_2.dng", "paired"},
      {"IMG_2.tif", "written"},
      {"IMG_3.dng", "clash"},
      {"IMG_3.png", "written"},
      {"IMG_4.jpg", "written"}},
     {{"IMG_1.jpg", 37}, {"IMG_2.jpg", 37}, {"IMG_3.jpg", 37}, {"IMG_4.jpg", 37}}},
    {"KeepExtensionWritesBoth",
     PairPreference::raw,
     true,
     {{"IMG_1.JPG", "written"},
      {"IMG_1.NEF", "written"},
      {"IMG_2.dng", "written"},
      {"IMG_2.tif", "written"},
      {"IMG_3.dng", "written"},
      {"IMG_3.png", "written"},
      {"IMG_4.jpg", "written"}},
     {{"IMG_1-JPG.jpg", 37},
      {"IMG_1-NEF.jpg", kRawWidth},
      {"IMG_2-dng.jpg", kRawWidth},
      {"IMG_2-tif.jpg", 37},
      {"IMG_3-dng.jpg", kRawWidth},
      {"IMG_3-png.jpg", 37},
      {"IMG_4-jpg.jpg", 37}}},
};

class RawPairsTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(RawPairsTest, OneResultAShotFromThePreferredFile) {
    const PairCase& c = GetParam();
    TempDir dir;
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    Folder(in);

    JobRequest request;
    request.inputs = {in.string()};
    request.outputFolder = out.string();
    request.prefer = c.prefer;
    request.keepExtension = c.keepExtension;
    // The plan decides pairs and clashes before a file is run; it is not const because RunItem
    // writes each item's final status into it.
    auto plan = PlanJob(request);
    std::map<std::string, std::string> status;
    for (auto& item : plan.items) {
        // Items the plan has already settled as paired or clash must not run, or they would write
        // to the output of the file chosen instead.
        if (item.status == ItemStatus::planned) {
            RunItem(item, {EnhanceConfig(), request.format});
        }
        status[fs::path(item.input).filename().string()] = StatusName(item.status);
        if (item.status == ItemStatus::paired) {
            // Named after the file written instead, which shares the output.
            EXPECT_NE(item.message.find("which is written instead"), std::string::npos);
        }
    }
    EXPECT_EQ(status, c.status);

    std::map<std::string, int32_t> written;
    for (const auto& entry : fs::directory_iterator(out)) {
        // The file is loaded for its width, since the name IMG_1.jpg is the same whichever of the
        // two sources was used.
        written[entry.path().filename().string()] =
            Variety::LoadImageFile(entry.path().string()).Width();
    }
    EXPECT_EQ(written, c.writtenWidth);

    const JobCounts counts = CountItems(plan.items);
    // IMG_1 and IMG_2 each leave one file out, hence 2; IMG_3 counts as a clash and is not
    // included.
    EXPECT_EQ(counts.paired, c.keepExtension ? 0u : 2u);
    EXPECT_EQ(counts.failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, RawPairsTest, ::testing::ValuesIn(kPairCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Only one folder makes a pair: the same names in two folders are two shots.
TEST(RawPairsTest, OnlyFilesOfOneFolderPair) {
    TempDir dir;
    const fs::path in = dir / "in";
    fs::create_directories(in / "a");
    fs::create_directories(in / "b");
    Dng(in / "a" / "IMG_1.dng");
    Rendered(in / "b" / "IMG_1.jpg", ImageFileType::jpg, 1);
    JobRequest request;
    // Files are named one by one, which fixes the order of the plan's items checked below: the dng
    // first, then the JPEG.
    request.inputs = {(in / "a" / "IMG_1.dng").string(), (in / "b" / "IMG_1.jpg").string()};
    request.outputFolder = (dir / "out").string();
    const auto plan = PlanJob(request);
    ASSERT_EQ(plan.items.size(), 2u);
    // Both aim at IMG_1.jpg in the output folder, so they do collide, but as an ordinary clash:
    // the earlier item gives way and the later one stays planned. Nothing is run, since the plan
    // alone is under test.
    EXPECT_EQ(plan.items[0].status, ItemStatus::clash);
    EXPECT_EQ(plan.items[1].status, ItemStatus::planned);
}

}  // namespace
