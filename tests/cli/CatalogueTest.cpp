// lumora-batch in Japanese: the catalogue has every key, and the help and the summary follow
// the language of the environment while LC_ALL=C keeps them English.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "libs/image/Variety.h"
#include "tests/cli/Child.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::Cli::HelpBlocks;
using Tq::Application::Cli::JapaneseCatalogue;

const std::string batchExe = LUMORA_BATCH_EXE;

std::set<std::string> JapaneseKeys() {
    std::set<std::string> keys;
    for (const auto& e : JapaneseCatalogue()) {
        keys.insert(e.english);
    }
    return keys;
}

// lumora-batch run under the given locale variables, through env(1).
RunResult RunIn(const std::vector<std::string>& locale, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-u", "LANGUAGE", "-u", "LC_MESSAGES",
                                 "-u", "LC_ALL",   "-u", "LANG"};
    all.insert(all.end(), locale.begin(), locale.end());
    all.push_back(batchExe);
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/env", all);
}

TEST(Catalogue, EveryHelpBlockHasJapanese) {
    const RunResult english = RunIn({"LC_ALL=C"}, {"--help"});
    ASSERT_EQ(english.exitCode, 0);
    const std::set<std::string> keys = JapaneseKeys();
    for (const std::string& block : HelpBlocks(english.out)) {
        EXPECT_TRUE(keys.count(block)) << "no Japanese for the help block:\n" << block;
    }
}

// Every text marked in the code, Tr("...") or the summary's part(n, "..."), has an entry.
TEST(Catalogue, EveryMarkedTextHasJapanese) {
    const std::set<std::string> keys = JapaneseKeys();
    const std::regex call(R"((\bTr|\bpart)\(([^;]*))");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    int marked = 0;
    for (const auto& file : fs::directory_iterator(fs::path(LUMORA_SOURCE_DIR) / "cli")) {
        if (file.path().extension() != ".cpp" || file.path().stem() == "MessagesJa") {
            continue;
        }
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
            for (std::sregex_iterator c(line.begin(), line.end(), call), end; c != end; ++c) {
                const std::string args = (*c)[2];
                for (std::sregex_iterator l(args.begin(), args.end(), literal); l != end; ++l) {
                    std::string text = (*l)[1];
                    text = std::regex_replace(text, std::regex(R"(\\n)"), "\n");
                    ++marked;
                    EXPECT_TRUE(keys.count(text))
                        << file.path().filename() << ": no Japanese for \"" << text << "\"";
                }
            }
        }
    }
    EXPECT_GT(marked, 0);
}

TEST(Catalogue, HelpInJapaneseAndEnglish) {
    const RunResult english = RunIn({"LANGUAGE=ja", "LC_ALL=C"}, {"--help"});
    EXPECT_EQ(english.out.rfind("Usage: lumora-batch [OPTION]...", 0), 0u) << english.out;
    const RunResult japanese = RunIn({"LANG=ja_JP.UTF-8"}, {"--help"});
    EXPECT_EQ(japanese.exitCode, 0);
    EXPECT_EQ(japanese.out.rfind("使い方: lumora-batch [オプション]...", 0), 0u) << japanese.out;
    // Every block translated: no English block is left in the Japanese help.
    for (const std::string& block : HelpBlocks(english.out)) {
        EXPECT_EQ(japanese.out.find(block), std::string::npos) << block;
    }
    const RunResult wrong = RunIn({"LC_MESSAGES=ja_JP.UTF-8"}, {"--bogus"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("詳しくは 'lumora-batch --help' を実行してください。"),
              std::string::npos)
        << wrong.err;
}

TEST(Catalogue, SummaryInJapaneseAndEnglish) {
    TempDir dir;
    const fs::path in = dir / "in";
    fs::create_directory(in);
    Tq::Image::Variety::SaveAsImageFile((in / "a.png").string(), Tq::Image::ImageFileType::png,
                                        MakeNoiseImage(1));
    const std::vector<std::string> args{"--from", in.string(), "--to", (dir / "out").string()};
    const RunResult english = RunIn({"LC_ALL=C", "LANGUAGE=ja"}, args);
    EXPECT_EQ(english.exitCode, 0);
    EXPECT_NE(english.err.find("lumora-batch: 1 file: 1 written, 0 failed, 0 not images; "),
              std::string::npos)
        << english.err;
    const RunResult japanese = RunIn({"LC_ALL=ja_JP.UTF-8"}, args);
    EXPECT_EQ(japanese.exitCode, 0);
    EXPECT_NE(japanese.err.find("lumora-batch: 1 個のファイル: 1 個を書き込み、0 個が失敗、0 "
                                "個は画像ではない; "),
              std::string::npos)
        << japanese.err;
}

}  // namespace
