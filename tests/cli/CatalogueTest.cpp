// lumora-batch in Japanese: the catalogue has every key, and the help and the summary follow
// the language of the environment while LC_ALL=C keeps them English.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/FailureTexts.h"
#include "cli/Messages.h"
#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::Cli::HelpBlocks;
using Tq::Application::Cli::JapaneseCatalogue;

// The English text is itself the key of an entry, so changing an English message in the program
// means changing its entry too.
std::set<std::string> JapaneseKeys() {
    std::set<std::string> keys;
    for (const auto& e : JapaneseCatalogue()) {
        keys.insert(e.english);
    }
    return keys;
}

// lumora-batch run under the given locale variables, through env(1).
RunResult RunIn(const std::vector<std::string>& locale, const std::vector<std::string>& args) {
    // First drops the locale variables inherited from whoever runs the tests, so that their own
    // language cannot decide the result. env(1) then needs its assignments before the program:
    // {"LC_ALL=C"} with {"--help"} becomes env -u ... LC_ALL=C lumora-batch --help.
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
        // The options' blocks are translated by their rows (OptionTableTest).
        if (block.starts_with("  -") || block.starts_with("      --")) {
            continue;
        }
        EXPECT_TRUE(keys.count(block)) << "no Japanese for the help block:\n" << block;
    }
}

// The string literals among the arguments of the call whose "(" is at `open`; adjacent literals
// are one text, as the compiler joins them.
std::vector<std::string> LiteralsOfCall(const std::string& source, std::size_t open) {
    // For ("a" "b", f("c")) the result is {"ab", "c"}: the space keeps "b" joined to "a", the
    // comma ends that text, and the inner call is searched too because its parentheses raise the
    // depth to 2 and bring it back to 1.
    std::vector<std::string> texts;
    int depth = 0;
    bool joining = false;
    for (std::size_t i = open; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '"') {
            std::string text;
            // Leaves i on the closing quote, which the outer loop then steps over. Parentheses
            // inside a literal are consumed here and so do not change the depth.
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    const char e = source[++i];
                    // \n becomes a line break; another escaped character stands for itself, which
                    // suits \" and \\. The text must match the key as the compiled program holds
                    // it.
                    text += e == 'n' ? '\n' : e;
                } else {
                    text += source[i];
                }
            }
            if (joining) {
                texts.back() += text;
            } else {
                texts.push_back(text);
            }
            joining = true;
            continue;
        }
        // Spaces and line breaks keep two literals adjacent; another character, such as a comma,
        // makes the next literal a text of its own.
        if (c != ' ' && c != '\n') {
            joining = false;
        }
        if (c == '(') {
            // The scan starts on the opening parenthesis itself, so the depth is 1 from the first
            // character and falls to 0 at the one that closes the call.
            ++depth;
        } else if (c == ')' && --depth == 0) {
            break;
        }
    }
    return texts;
}

// Where each call of one of `names` opens its parentheses in `source`: a name that starts a word
// and is followed right away by "(".
std::vector<std::size_t> CallsOf(const std::string& source,
                                 std::initializer_list<std::string> names) {
    const auto word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    std::vector<std::size_t> opens;
    for (const std::string& name : names) {
        for (std::size_t at = source.find(name + "("); at != std::string::npos;
             at = source.find(name + "(", at + 1)) {
            if (at == 0 || !word(source[at - 1])) {
                opens.push_back(at + name.size());
            }
        }
    }
    return opens;
}

// Every text marked in the code, Tr("..."), Marked("...") or the summary's part(n, "..."),
// has an entry.
TEST(Catalogue, EveryMarkedTextHasJapanese) {
    const std::set<std::string> keys = JapaneseKeys();
    int marked = 0;
    for (const auto& file : fs::directory_iterator(fs::path(LUMORA_SOURCE_DIR) / "cli")) {
        if (file.path().extension() != ".cpp" || file.path().stem() == "MessagesJa") {
            continue;
        }
        std::ifstream in(file.path());
        const std::string source((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        for (const std::size_t open : CallsOf(source, {"Tr", "part", "Marked"})) {
            for (const std::string& text : LiteralsOfCall(source, open)) {
                ++marked;
                EXPECT_TRUE(keys.count(text))
                    << file.path().filename() << ": no Japanese for \"" << text << "\"";
            }
        }
    }
    EXPECT_GT(marked, 20);
}

// Failure reasons in both languages of the command line, from their codes: a file's name is
// kept whole whatever it holds (a "\": ", a "%1"), a reason without a code stays English, a
// step that wraps its cause reads as one sentence without the window's numbers.
TEST(Catalogue, FailureReasonsInBothLanguages) {
    using Tq::Common::Failure;
    using Tq::Common::Reason;
    const std::string before = Tq::Application::Cli::CatalogueLanguage();
    struct Case {
        Failure failure;
        std::string english;
        std::string japanese;
    };
    const Failure diskFull(Reason::diskFull);
    const Case cases[] = {
        {Failure(Reason::cannotRead, {"a.png"}).Wrapping(Failure(Reason::permissionDenied)),
         "Cannot read \"a.png\": permission denied.",
         "「a.png」を読み込めません: アクセスが許可されていません。"},
        {Failure(Reason::cannotWrite, {"x\": y.png"}).Wrapping(diskFull),
         "Cannot write \"x\": y.png\": the disk is full.",
         "「x\": y.png」に書き込めません: ディスクがいっぱいです。"},
        {Failure(Reason::cannotRead, {"%1 %2.png"}).Wrapping(Failure::Text("an unknown reason")),
         "Cannot read \"%1 %2.png\": an unknown reason.",
         "「%1 %2.png」を読み込めません: an unknown reason。"},
        {Failure(Reason::saveImageFile)
             .Wrapping(Failure(Reason::cannotWrite, {"o.jpg"}).Wrapping(diskFull)),
         "Failed to save as an image file: Cannot write \"o.jpg\": the disk is full.",
         "画像ファイルとして保存できませんでした: 「o.jpg」に書き込めません: "
         "ディスクがいっぱいです。"},
        {Failure(Reason::makeIntensityImage).Wrapping(Failure(Reason::constantBrightness)),
         "Failed to make the intensity image: The brightness is constant.",
         "明度画像を作れませんでした: すべての画素が同じ明るさです。"},
        {Failure(Reason::loadImageFile).Wrapping(Failure(Reason::unsupportedPixelFormat)),
         "Failed to load the image file: The image does not have a supported pixel format.",
         "画像ファイルを読み込めませんでした: この画像の画素形式には対応していません。"},
        {Failure(Reason::sameOutput, {"b/a.png"}), "same output as 'b/a.png'",
         "'b/a.png' と出力が同じです"},
        {Failure(Reason::cannotListFolder, {"Permission denied"}),
         "cannot list this folder: Permission denied",
         "このフォルダーの中を一覧できません: Permission denied"},
        {Failure::Text("Something the libraries never say."), "Something the libraries never say.",
         "Something the libraries never say."},
    };
    for (const Case& c : cases) {
        Tq::Application::Cli::SetCatalogueLanguage("");
        EXPECT_EQ(Tq::Application::Cli::ShownFailure(c.failure), c.english);
        Tq::Application::Cli::SetCatalogueLanguage("ja");
        EXPECT_EQ(Tq::Application::Cli::ShownFailure(c.failure), c.japanese) << c.english;
    }
    Tq::Application::Cli::SetCatalogueLanguage(before);
}

// Every code has its words in both tables, once, and the command line's never carry the
// window's numbers.
TEST(Catalogue, EveryReasonHasTextInBothLanguages) {
    using Tq::Common::Reason;
    for (const auto table :
         {Tq::Application::Cli::EnglishReasons(), Tq::Application::Cli::JapaneseReasons()}) {
        std::set<int> seen;
        for (const auto& row : table) {
            EXPECT_TRUE(seen.insert(static_cast<int>(row.reason)).second)
                << "twice: " << static_cast<int>(row.reason);
            const std::string text = row.text;
            EXPECT_FALSE(text.size() > 1 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                         text[1] == ':')
                << text;
        }
        for (int r = static_cast<int>(Reason::text) + 1;
             r <= static_cast<int>(Tq::Common::lastReason); ++r) {
            EXPECT_TRUE(seen.count(r)) << "no text for reason " << r;
        }
    }
}

TEST(Catalogue, HelpInJapaneseAndEnglish) {
    // LANGUAGE asks for Japanese, but LC_ALL=C must win over it.
    const RunResult english = RunIn({"LANGUAGE=ja", "LC_ALL=C"}, {"--help"});
    // rfind with position 0 can match at the start alone, so this tests how the output begins.
    EXPECT_EQ(english.out.rfind("Usage: lumora-batch [OPTION]...", 0), 0u) << english.out;
    const RunResult japanese = RunIn({"LANG=ja_JP.UTF-8"}, {"--help"});
    EXPECT_EQ(japanese.exitCode, 0);
    EXPECT_EQ(japanese.out.rfind("使い方: lumora-batch [オプション]...", 0), 0u) << japanese.out;
    // Every block translated: no English block is left in the Japanese help.
    for (const std::string& block : HelpBlocks(english.out)) {
        EXPECT_EQ(japanese.out.find(block), std::string::npos) << block;
    }
    // Here LC_MESSAGES alone selects the language. Other runs do it with LANG or with LC_ALL, so
    // the three ways are all exercised.
    const RunResult wrong = RunIn({"LC_MESSAGES=ja_JP.UTF-8"}, {"--bogus"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("詳しくは 'lumora-batch --help' を実行してください。"),
              std::string::npos)
        << wrong.err;
}

// A command line refused with exit status 2 and a message holding `english` under LC_ALL=C and
// `japanese` under a Japanese LANG.
struct RefusalCase {
    std::vector<std::string> args;
    std::string english;
    std::string japanese;
};

void ExpectRefusedInBothLanguages(const RefusalCase& c) {
    const RunResult english = RunIn({"LC_ALL=C"}, c.args);
    EXPECT_EQ(english.exitCode, 2);
    EXPECT_NE(english.err.find(c.english), std::string::npos) << english.err;
    const RunResult japanese = RunIn({"LANG=ja_JP.UTF-8"}, c.args);
    EXPECT_EQ(japanese.exitCode, 2);
    EXPECT_NE(japanese.err.find(c.japanese), std::string::npos) << japanese.err;
}

// The refusals of unusable folders name the option in both languages.
TEST(Catalogue, FolderRefusalsInJapaneseAndEnglish) {
    TempDir dir;
    const std::string missing = (dir / "missing").string();
    const RefusalCase cases[] = {
        {{"--from", missing, "--to", (dir / "out").string()},
         ": no such folder",
         ": フォルダーがありません"},
        {{"--from", dir.Path().string(), "--to", (dir / "a" / "b").string()},
         ": no such folder, nor its parent folder",
         ": フォルダーがなく、その親フォルダーもありません"},
    };
    for (const RefusalCase& c : cases) {
        ExpectRefusedInBothLanguages(c);
    }
}

// A run with one photo written and one failing (a single brightness cannot be enhanced): the
// failure line and the summary in each language.
TEST(Catalogue, SummaryAndFailureInJapaneseAndEnglish) {
    TempDir dir;
    const fs::path in = dir / "in";
    fs::create_directory(in);
    Tq::Image::Variety::SaveAsImageFile((in / "a.png").string(), Tq::Image::ImageFileType::png,
                                        MakeNoiseImage(1));
    Tq::Image::Variety::SaveAsImageFile((in / "flat.png").string(), Tq::Image::ImageFileType::png,
                                        MakeConstantImage(128));
    const std::vector<std::string> args{"--from", in.string(), "--to", (dir / "out").string()};
    struct Case {
        std::vector<std::string> locale;
        std::string failure;
        std::string summary;
    };
    const Case cases[] = {
        {{"LC_ALL=C", "LANGUAGE=ja"},
         "lumora-batch: skipped ",
         "lumora-batch: 2 files: 1 written, 1 failed, 0 not images; "},
        {{"LC_ALL=ja_JP.UTF-8"},
         "lumora-batch: スキップ: ",
         "lumora-batch: 2 個のファイル: 1 個を書き込み、1 個が失敗、0 個は画像ではない; "},
    };
    // Plain sentences: the numbers are the window's.
    const std::string constant[] = {
        ": Failed to make the intensity image: The brightness is constant.\n",
        ": 明度画像を作れませんでした: すべての画素が同じ明るさです。\n"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(dir / "out");
        const RunResult run = RunIn(cases[i].locale, args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(cases[i].failure), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(constant[i]), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(cases[i].summary), std::string::npos) << run.err;
    }
}

}  // namespace

namespace {

// The usage errors and the folder conflicts in each language: the option and the value are
// kept, the words follow the language.
TEST(Catalogue, UsageErrorsInJapaneseAndEnglish) {
    TempDir dir;
    const std::string in = (dir / "in").string();
    fs::create_directory(in);
    const std::string out = (dir / "out").string();
    const RefusalCase cases[] = {
        {{"--bogus"}, "unknown option '--bogus'", "不明なオプション '--bogus'"},
        {{"--from", in, "--to", out, "--jobs"}, "--jobs needs a value", "--jobs には値が必要です"},
        {{"--from", in, "--to", out, "--quality", "0"},
         "--quality 0 is out of bounds: from 1 to 100",
         "--quality 0 は範囲外です: 1〜100"},
        {{"--from", in, "--to", out, "--depth", "12"},
         "--depth must be auto, 8 or 16, not '12'",
         "--depth には auto、8、16 のいずれかを指定します('12' は使えません)"},
        {{"--from", in, "--to", out, "--gamma-limits", "9:3"},
         "--gamma-limits LOWER must be less than UPPER, not 9:3",
         "--gamma-limits の下限 LOWER は上限 UPPER より小さくします(9:3 は使えません)"},
        {{(dir / "missing.png").string(), "-o", (dir / "x.png").string()},
         "input '" + (dir / "missing.png").string() + "': no such file or folder",
         "入力 '" + (dir / "missing.png").string() + "': ファイルまたはフォルダーがありません"},
        {{"--from", in, "--to", (dir / "x.png").string()},
         "names an image file, not a folder; to write one file use -o OUT",
         "はフォルダーではなく画像ファイルの名前です"},
        {{"--from", in, "--to", in},
         "--from and --to are the same folder (",
         "--from と --to が同じフォルダーです("},
    };
    for (const RefusalCase& c : cases) {
        ExpectRefusedInBothLanguages(c);
    }
}

// A dry run's lines on stdout and the notes on stderr (a subfolder left out, a name clash) in
// each language; a name holding "%1" is printed as it is, never taken for a slot.
TEST(Catalogue, DryRunAndNotesInJapaneseAndEnglish) {
    TempDir dir;
    const fs::path in = dir / "in";
    // Also makes the subfolder that is left out because the arguments lack --recursive, which is
    // what brings up the note on stderr.
    fs::create_directories(in / "sub");
    // a.png and a.bmp would both become a.jpg and so clash; p%1.png has a name that looks like a
    // slot in a message.
    for (const char* name : {"a.png", "a.bmp", "p%1.png"}) {
        // The type follows the extension, so that the content of a.bmp really is a bitmap.
        Tq::Image::Variety::SaveAsImageFile((in / name).string(),
                                            fs::path(name).extension() == ".bmp"
                                                ? Tq::Image::ImageFileType::bmp
                                                : Tq::Image::ImageFileType::png,
                                            MakeNoiseImage(2));
    }
    const fs::path out = dir / "out";
    const std::vector<std::string> args{"--from", in.string(), "--to", out.string(), "--dry-run"};
    const std::string a = (in / "a.bmp").string();
    const std::string p = (in / "p%1.png").string();
    struct Case {
        std::vector<std::string> locale;
        std::string write;
        std::string clash;
        std::string subfolder;
        std::string clashNote;
    };
    // The clash texts stop where the other file's path begins, and the write line runs to its line
    // break, which shows that nothing follows the output path.
    const Case cases[] = {
        {{"LC_ALL=C"},
         "write " + p + " -> " + (out / "p%1.jpg").string() + "\n",
         "clash " + a + " -> " + (out / "a.jpg").string() + ": same output as '",
         "lumora-batch: left out 1 subfolder; add --recursive (-r) to include it\n",
         "lumora-batch: name clash: " + a + " would also be written to "},
        {{"LC_ALL=ja_JP.UTF-8"},
         "書き込み " + p + " -> " + (out / "p%1.jpg").string() + "\n",
         "名前の衝突 " + a + " -> " + (out / "a.jpg").string() + ": '",
         "lumora-batch: 1 個のサブフォルダーを処理しません。含めるには --recursive (-r) を付けて"
         "ください\n",
         "lumora-batch: 名前の衝突: " + a + " も "},
    };
    for (const Case& c : cases) {
        const RunResult run = RunIn(c.locale, args);
        // A name clash in a dry run is reported but is no error: the exit code stays 0.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.write), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.clash), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.subfolder), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.clashNote), std::string::npos) << run.err;
        // A dry run must not even create the output folder. That is also why the second case needs
        // no clearing up after the first.
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
