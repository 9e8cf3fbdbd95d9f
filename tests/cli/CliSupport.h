#pragma once

// What the tests of lumora-batch share: the program, its output read as lines and JSON objects,
// a folder's files, and a scratch folder with an input folder and an output name in it.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/Child.h"
#include "tests/pipeline/TestImages.h"

namespace LumoraTest {

inline const std::string batchExe = LUMORA_BATCH_EXE;

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every line of `out` as a JSON object; a line that is not one, or a last line without its
// newline, fails the test.
inline std::vector<QJsonObject> JsonLines(const std::string& out) {
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line has no newline";
    std::vector<QJsonObject> objects;
    for (const std::string& line : Lines(out)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(doc.isObject()) << line;
        objects.push_back(doc.object());
    }
    return objects;
}

// Every regular file below `folder` (links not followed), relative path -> content.
inline std::map<std::string, std::string> Tree(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            tree[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
        }
    }
    return tree;
}

// A scratch folder holding the input folder `in_` (made) and the output folder `out_` (not).
class BatchFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directory(in_); }

    static RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(batchExe, args);
    }
    // --from IN --to OUT, then `extra`.
    RunResult Batch(const std::vector<std::string>& extra) const {
        std::vector<std::string> args{"--from", in_.string(), "--to", out_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
    std::string In(const std::string& name) const { return (in_ / name).string(); }
    std::string Out(const std::string& name) const { return (out_ / name).string(); }

    TempDir dir_;
    const std::filesystem::path in_ = dir_ / "in";
    const std::filesystem::path out_ = dir_ / "out";
};

}  // namespace LumoraTest
