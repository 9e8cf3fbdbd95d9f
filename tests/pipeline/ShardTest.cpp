// Shards of a job: which part an entry lands in depends on its name alone, the parts are
// disjoint and together the whole list, whatever the order of the list.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::JobRequest;
using Tq::Application::PlanJob;
using Tq::Application::ShardKey;
using Tq::Application::ShardOf;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

struct KeyCase {
    const char* folder;
    const char* name;
    bool keepExtension;
    const char* key;
};

TEST(ShardTest, KeyIsTheOutputNameWithoutItsNumber) {
    const KeyCase cases[] = {
        {"", "IMG_1.jpg", false, "IMG_1"},
        {"", "IMG_1.png", false, "IMG_1"},  // the same output: the same shard
        {"2024/01", "IMG_1-2.png", false, "2024/01/IMG_1"},
        {"", "IMG_1.png", true, "IMG_1-png"},
        {"", "IMG_1-png-3.png", true, "IMG_1-png-3-png"},
        {"", "2024-01-05.jpg", false, "2024-01"},
        {"", "-5.jpg", false, "-5"},  // nothing before the dash: not a number of a name
        {"", "a-.jpg", false, "a-"},
        {"", "IMG-1a.jpg", false, "IMG-1a"},
        {"x", "README", false, "x/README"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShardKey(c.folder, c.name, c.keepExtension), c.key) << c.folder << " " << c.name;
    }
}

// The hash is part of the interface: shards started by different builds or machines must agree,
// so its values are pinned here.
TEST(ShardTest, PartsAreFixedValues) {
    EXPECT_EQ(ShardOf("", 1), 0u);
    EXPECT_EQ(ShardOf("anything", 1), 0u);
    const std::vector<uint32_t> got = {ShardOf("IMG_0001", 7), ShardOf("IMG_0002", 7),
                                       ShardOf("2024/01/DSC_1234", 5), ShardOf("a", 1000000)};
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 0, 828315}));
}

// For N = 1 to 5 the shards of a list are disjoint, their union is the whole list, and each
// shard's content does not depend on the order of the lines.
TEST(ShardTest, ShardsPartitionTheListWhateverItsOrder) {
    TempDir dir;
    std::vector<std::string> list;
    for (int i = 0; i < 48; ++i) {
        std::string name = "IMG_";
        name += std::to_string(i);
        name += i % 3 == 0 ? ".png" : ".txt";
        std::string folder = "f";
        folder += std::to_string(i % 4);
        const fs::path path = dir.Path() / folder / name;
        fs::create_directories(path.parent_path());
        if (i % 3 == 0) {
            Variety::SaveAsImageFile(path.string(), ImageFileType::png,
                                     MakeNoiseImage(static_cast<uint32_t>(i), 30, 200, 8, 8));
        } else {
            WriteFile(path, "not an image");
        }
        list.push_back(path.string());
    }
    list.push_back((dir / "f0" / "gone.png").string());  // listed, then removed: still one shard

    auto plan = [&](const std::vector<std::string>& listed, uint32_t index, uint32_t count) {
        JobRequest request;
        request.listed = listed;
        request.base = dir.Path().string();
        request.outputFolder = (dir / "out").string();
        request.shard = {index, count};
        std::set<std::string> inputs;
        for (const auto& item : PlanJob(request).items) {
            EXPECT_TRUE(inputs.insert(item.input).second) << item.input << " twice";
        }
        return inputs;
    };
    const std::set<std::string> whole = plan(list, 0, 1);
    ASSERT_EQ(whole.size(), list.size());

    std::mt19937 random(7);
    for (uint32_t count = 1; count <= 5; ++count) {
        SCOPED_TRACE(count);
        std::vector<std::string> shuffled = list;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::set<std::string> seen;
        std::size_t nonEmpty = 0;
        for (uint32_t index = 0; index < count; ++index) {
            const std::set<std::string> part = plan(list, index, count);
            EXPECT_EQ(plan(shuffled, index, count), part) << "shard " << index;
            for (const auto& input : part) {
                EXPECT_TRUE(seen.insert(input).second) << input << " in two shards";
            }
            nonEmpty += part.empty() ? 0 : 1;
        }
        EXPECT_EQ(seen, whole);
        EXPECT_EQ(nonEmpty, count) << "49 entries leave no shard empty";
    }
}

}  // namespace
