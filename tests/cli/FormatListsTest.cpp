// Every text that names the formats by hand, checked against the format table
// (libs/image/Formats.h): the help in both languages, the man pages as installed, the README, the
// manuals, the software-centre entry and the fuzzing build. A row that one of them forgets, or a
// format named where it does not belong, fails here. (The desktop entry and the completion are
// checked beside the table, in tests/image.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "libs/image/Formats.h"
#include "tests/cli/CliSupport.h"

namespace {

using namespace LumoraTest;
using Tq::Image::Format;
using Tq::Image::kFormats;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text as a reader sees it: roff's break points (\:) and escaped hyphens (\-) undone, every
// run of white space one space.
std::string Plain(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == ':' || text[i + 1] == '-')) {
            if (text[i + 1] == '-') {
                out += '-';
            }
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            if (out.empty() || out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

// The part of `text` from the end of `from` up to `to`, or "" (a failure) when either is missing.
std::string Part(const std::string& text, const std::string& from, const std::string& to,
                 const std::string& where) {
    const auto start = text.find(from);
    const auto end = start == std::string::npos ? start : text.find(to, start + from.size());
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << where << ": no text from \"" << from << "\" to \"" << to << "\"";
        return {};
    }
    return text.substr(start + from.size(), end - start - from.size());
}

// The same, for a `from` that also stands earlier in the text: the part ends at the first `to`
// and begins at the last `from` before it.
std::string PartBefore(const std::string& text, const std::string& from, const std::string& to,
                       const std::string& where) {
    const auto end = text.find(to);
    const auto start = end == std::string::npos ? end : text.rfind(from, end);
    if (start == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << where << ": no text from \"" << from << "\" to \"" << to << "\"";
        return {};
    }
    return text.substr(start + from.size(), end - start - from.size());
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The names of the table's formats (formatName and, for a family read beside what is written,
// otherCaption) that `text` holds as words; the longest are taken first, so that "JPEG XL" is not
// also "JPEG".
std::set<std::string> NamesIn(std::string text) {
    std::vector<std::string> names;
    for (const Format& f : kFormats) {
        names.emplace_back(f.formatName);
        if (!f.otherCaption.empty()) {
            names.emplace_back(f.otherCaption);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::set<std::string> found;
    for (const std::string& name : names) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            const bool starts = at == 0 || !IsWordChar(text[at - 1]);
            const auto after = at + name.size();
            if (starts && (after == text.size() || !IsWordChar(text[after]))) {
                found.insert(name);
                text.replace(at, name.size(), name.size(), ' ');
            }
        }
    }
    return found;
}

// Which formats a list names.
struct Kind {
    const char* what;
    std::function<bool(const Format&)> holds;
    bool withOtherFamily;  // the family read beside the written one (HEIF beside AVIF) too
};

const Kind kRead{"every format read", [](const Format&) { return true; }, true};
const Kind kOpened{"every format with a media type",
                   [](const Format& f) { return !f.mimeTypes.empty(); }, true};
const Kind kLossy{"the lossy formats", [](const Format& f) { return f.type && f.lossy; }, false};
const Kind kDeep{"the formats written deeper than 8 bits",
                 [](const Format& f) { return f.type && f.deepestWrite > 8; }, false};
const Kind kEightBit{"the formats written at 8 bits only",
                     [](const Format& f) { return f.type && f.deepestWrite <= 8; }, false};

std::set<std::string> Expected(const Kind& kind) {
    std::set<std::string> names;
    for (const Format& f : kFormats) {
        if (kind.holds(f)) {
            names.emplace(f.formatName);
            if (kind.withOtherFamily && !f.otherCaption.empty()) {
                names.emplace(f.otherCaption);
            }
        }
    }
    return names;
}

std::string Joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : ", ") + n;
    }
    return out;
}

// lumora-batch --help in English and in Japanese.
std::string Help(const char* lang) {
    const RunResult r = RunProgram("/usr/bin/env", {"-u", "LANGUAGE", "-u", "LC_MESSAGES", "-u",
                                                    "LC_ALL", lang, batchExe, "--help"});
    EXPECT_EQ(r.exitCode, 0) << lang;
    return r.out;
}

enum class Source { helpEn, helpJa, manEn, manJa, viewerMan, readme, manualEn, manualJa };

std::string Text(Source source) {
    const std::string src = LUMORA_SOURCE_DIR;
    const std::string man = std::string(LUMORA_DATA_BUILD_DIR) + "/man";
    switch (source) {
        case Source::helpEn:
            return Plain(Help("LANG=C"));
        case Source::helpJa:
            return Plain(Help("LANG=ja_JP.UTF-8"));
        case Source::manEn:
            return Plain(ReadFile(man + "/lumora-batch.1"));
        case Source::manJa:
            return Plain(ReadFile(man + "/ja/lumora-batch.1"));
        case Source::viewerMan:
            return Plain(ReadFile(src + "/data/lumora.1"));
        case Source::readme:
            return Plain(ReadFile(src + "/README.md"));
        case Source::manualEn:
            return Plain(ReadFile(src + "/docs/manual/en.md"));
        case Source::manualJa:
            break;
    }
    return Plain(ReadFile(src + "/docs/manual/ja.md"));
}

struct ProseList {
    const char* name;
    Source source;
    const char* from;
    const char* to;
    const Kind* kind;
    friend void PrintTo(const ProseList& c, std::ostream* os) { *os << c.name; }
};

class FormatProse : public ::testing::TestWithParam<ProseList> {};

TEST_P(FormatProse, NamesExactlyTheTablesFormatsOfItsKind) {
    const ProseList& c = GetParam();
    const std::string part = Part(Text(c.source), c.from, c.to, c.name);
    EXPECT_EQ(Joined(NamesIn(part)), Joined(Expected(*c.kind)))
        << c.name << " should name " << c.kind->what << ":\n"
        << part;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FormatProse,
    ::testing::Values(
        ProseList{"help_quality", Source::helpEn, "--quality N", "--lossless", &kLossy},
        ProseList{"help_ja_quality", Source::helpJa, "--quality N", "--lossless", &kLossy},
        ProseList{"man_quality", Source::manEn, ".BI --quality", ".TP", &kLossy},
        ProseList{"man_ja_quality", Source::manJa, ".B \"--quality N\"", ".TP", &kLossy},
        ProseList{"help_depth", Source::helpEn, "--depth auto|8|16", "--dither", &kDeep},
        ProseList{"help_ja_depth", Source::helpJa, "--depth auto|8|16", "--dither", &kDeep},
        ProseList{"man_depth_16", Source::manEn, ".B 16 writes", "an 8-bit input widened", &kDeep},
        ProseList{"man_depth_8", Source::manEn, "an 8-bit input widened.", "output is always 8-bit",
                  &kEightBit},
        ProseList{"man_ja_depth", Source::manJa, ".B \"--depth auto|8|16\"", ".TP", &kDeep},
        ProseList{"readme_depth_deep", Source::readme, "where the format holds them (", ")",
                  &kDeep},
        ProseList{"readme_depth_8", Source::readme, "rounded, elsewhere (", ")", &kEightBit},
        ProseList{"manual_depth", Source::manualEn, "saved from the full-precision original",
                  "in the other formats", &kDeep},
        ProseList{"manual_ja_depth", Source::manualJa, "元の精度の画像から保存します。",
                  "その他の形式", &kDeep},
        ProseList{"viewer_man_reads", Source::viewerMan, "The viewer reads", "files.", &kRead},
        ProseList{"readme_inputs", Source::readme, "Inputs may be", "(DNG", &kRead},
        ProseList{"readme_image_module", Source::readme, "image files in and out (", ")", &kRead},
        ProseList{"readme_open_with", Source::readme, "also \"Open With\" for", "|", &kOpened}),
    [](const ::testing::TestParamInfo<ProseList>& param) { return param.param.name; });

// The words of a list such as "jpg | png | ..." or "jpg|png|...".
std::vector<std::string> ListWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + "|") {
        if (c == '|') {
            words.push_back(word);
            word.clear();
        } else if (c != ' ' && c != '"') {
            word += c;
        }
    }
    return words;
}

std::vector<std::string> WrittenNames() {
    std::vector<std::string> names;
    for (const Format& f : kFormats) {
        if (f.type) {
            names.emplace_back(f.name);
        }
    }
    return names;
}

TEST(FormatLists, FormatOptionListsTheWrittenFormatsInTheTablesOrder) {
    const struct {
        const char* name;
        Source source;
        const char* from;
        const char* to;
    } lists[] = {
        {"help", Source::helpEn, "--format ", "output format (default"},
        {"help_ja", Source::helpJa, "--format ", "出力形式"},
        {"man", Source::manEn, "--format", "The output format"},
        {"man_ja", Source::manJa, "--format ", "出力形式"},
        {"readme", Source::readme, "[--format ", "] [--quality"},
    };
    for (const auto& list : lists) {
        EXPECT_EQ(ListWords(PartBefore(Text(list.source), list.from, list.to, list.name)),
                  WrittenNames())
            << list.name;
    }
}

// The save dialog takes every extension of every written format; the manuals say which.
TEST(FormatLists, ManualsNameEveryExtensionTheSaveDialogTakes) {
    std::set<std::string> expected;
    std::size_t written = 0;
    for (const Format& f : kFormats) {
        if (f.type) {
            ++written;
            for (const std::string_view e : f.extensions) {
                expected.insert("." + std::string(e));
            }
        }
    }
    const auto extensionsIn = [](const std::string& text) {
        std::set<std::string> found;
        for (auto at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1)) {
            auto end = at + 1;
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
            if (end > at + 1) {
                found.insert(text.substr(at, end - at));
            }
        }
        return found;
    };
    EXPECT_EQ(extensionsIn(
                  Part(Text(Source::manualEn), "a name ending in", "is saved in that", "manual")),
              expected);
    EXPECT_EQ(extensionsIn(Part(Text(Source::manualJa), "付きます。", "で終わる名前", "manual ja")),
              expected);
    const char* const counted[] = {"zero", "one",   "two",   "three", "four", "five",
                                   "six",  "seven", "eight", "nine",  "ten"};
    ASSERT_LT(written, std::size(counted));
    EXPECT_NE(
        Text(Source::manualEn).find(std::string("one of the ") + counted[written] + " formats"),
        std::string::npos);
    EXPECT_NE(Text(Source::manualJa).find(std::to_string(written) + " つの形式"),
              std::string::npos);
}

TEST(FormatLists, MetainfoProvidesTheTablesMediaTypes) {
    const std::string metainfo =
        ReadFile(std::string(LUMORA_SOURCE_DIR) + "/data/lumora.metainfo.xml.in");
    std::vector<std::string> provided;
    const std::string open = "<mediatype>";
    for (auto at = metainfo.find(open); at != std::string::npos; at = metainfo.find(open, at)) {
        at += open.size();
        provided.push_back(metainfo.substr(at, metainfo.find('<', at) - at));
    }
    std::vector<std::string> expected;
    for (const Format& f : kFormats) {
        expected.insert(expected.end(), f.mimeTypes.begin(), f.mimeTypes.end());
    }
    EXPECT_EQ(provided, expected);
}

// One decoder fuzzer a row, each built by `fuzzers`, seeded by fuzz_seeds and named in the
// README.
TEST(FormatLists, EveryFormatHasItsDecoderFuzzer) {
    const std::string src = LUMORA_SOURCE_DIR;
    const std::string build = ReadFile(src + "/fuzz/CMakeLists.txt");
    const std::string seeds = ReadFile(src + "/fuzz/SeedCorpus.cpp");
    const std::string readme = Plain(ReadFile(src + "/README.md"));
    const std::string all = Part(build, "add_custom_target(fuzzers", ")", "fuzzers");
    std::vector<std::string> fuzzers;
    const std::string call = "\nlumora_add_decoder_fuzzer(";
    for (auto at = build.find(call); at != std::string::npos; at = build.find(call, at)) {
        at += call.size();
        fuzzers.push_back(build.substr(at, build.find(' ', at) - at));
    }
    EXPECT_EQ(fuzzers.size(), std::size(kFormats));
    for (const std::string& name : fuzzers) {
        EXPECT_NE(all.find(name), std::string::npos) << name << " is not built by `fuzzers`";
        EXPECT_NE(seeds.find("\"/" + name + "\""), std::string::npos) << name << " has no seeds";
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " not in README";
    }
}

// The string literals of a C++ source, adjacent ones joined as the compiler joins them; comments
// and character literals are passed over. Escapes are kept as written.
std::vector<std::string> Literals(const std::string& source) {
    std::vector<std::string> literals;
    bool joining = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            i = std::min(source.find('\n', i), source.size());
            joining = false;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            i = std::min(source.find("*/", i + 2) + 1, source.size());
            joining = false;
        } else if (c == '"' || c == '\'') {
            std::string text;
            for (++i; i < source.size() && source[i] != c; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    text += source[i++];
                }
                text += source[i];
            }
            if (c == '"') {
                if (joining) {
                    literals.back() += text;
                } else {
                    literals.push_back(text);
                }
            }
            joining = c == '"';
        } else if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            joining = false;
        }
    }
    return literals;
}

// The reason given for a file in no format read is made from the table; the catalogues that
// translate it hold it by hand.
TEST(FormatLists, CataloguesHoldTheReasonForAFileInNoFormatRead) {
    const std::string reason = "it is not a " + Tq::Image::ReadFormatNames() + " image";
    for (const char* file :
         {"cli/Messages.cpp", "cli/MessagesJa.cpp", "libs/widgets/MessageTexts.cpp"}) {
        for (const std::string& literal :
             Literals(ReadFile(std::string(LUMORA_SOURCE_DIR) + "/" + file))) {
            // Every "it is not a ... image": a file of no format read is the only one so told.
            if (literal.starts_with("it is not a ") && literal.ends_with(" image")) {
                EXPECT_EQ(literal, reason) << file;
            }
        }
    }
}

}  // namespace
