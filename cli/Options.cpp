/*
 * Turns the rows of OptionTable() into the help's option sections, the manual entries, and the
 * case arms and word list of the bash completion. Each generator walks the table in its order and
 * appends to one string, so the order of the rows is the order of the output. OptionHead and
 * OptionHelp give the two halves of a row to both the help and the Japanese manual, and FillArgs
 * puts the row's numbers into the text. Nothing is kept between calls, but the help texts depend
 * on the catalogue's language at the time.
 */
#include "cli/Options.h"

#include <cstddef>
#include <utility>

#include "cli/Messages.h"

namespace Tq::Application::Cli {

namespace {

// The help's column where every option's text starts.
constexpr std::size_t helpColumn = 30;

// The views point into `text`, which has to outlive them. There is at least one line, even for an
// empty text, so callers may read the first without a test; a '\n' at the end gives a last, empty
// line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// The search goes on behind the inserted text. With "-" to "\-" the replacement holds the searched
// hyphen, and looking at it again would never end. `from` must not be empty, as an empty text is
// found everywhere.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Hyphens as roff wants them in names and numbers.
std::string Roff(std::string_view text) {
    std::string out(text);
    ReplaceAll(out, "-", "\\-");
    return out;
}

// The length of the UTF-8 character that starts with `lead`; 1 for ASCII.
std::size_t CharLength(unsigned char lead) {
    // A continuation byte (0x80 to 0xBF) counts as 1 too, so the result is never 0 and a loop
    // stepping by it moves on.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

bool Wide(std::string_view text, std::size_t at) {
    return at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80;
}

// A Japanese help text as one roff paragraph: its lines joined (with a blank only between two
// words of Latin letters or numbers), and after each Japanese character a "\:", where man may
// break the line, except before the punctuation that may not start a line.
std::string JapaneseParagraph(std::string_view help) {
    std::string joined;
    for (const std::string_view line : Lines(help)) {
        if (!joined.empty() && !line.empty()) {
            const bool closes = joined.ends_with("、") || joined.ends_with("。");
            // The next line's first byte decides: a Japanese character or '(' follows without a
            // blank. The end of the text so far matters only if it is one of the two punctuation
            // marks.
            if (!closes && line.front() != '(' && !Wide(line, 0)) {
                joined += ' ';
            }
        }
        joined += line;
    }
    const std::string text = Roff(joined);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharLength(static_cast<unsigned char>(text[i]));
        out.append(text, i, length);
        const bool wide = length > 1;
        i += length;
        // After the last character `i` equals the size and `next` is empty, which substr allows. A
        // character cut short at the end would put `i` past the size and make substr throw, so the
        // help has to be whole UTF-8.
        const std::string_view next = std::string_view(text).substr(i);
        const bool noBreak = next.starts_with("、") || next.starts_with("。") ||
                             next.starts_with(")") || next.starts_with(":");
        if (wide && !noBreak) {
            out += "\\:";
        }
    }
    return out;
}

// Gives "--jobs | -j" with " | " as the separator, for a case pattern, and "--jobs -j" with " ",
// for the word list.
std::string WithShort(const OptionRow& row, std::string_view separator) {
    std::string names = "--" + row.longName;
    if (row.shortName != '\0') {
        names += separator;
        names += '-';
        names += row.shortName;
    }
    return names;
}

}  // namespace

// Inserted arguments are not searched again, so a "%2" inside one stays as it is. Only one digit
// is read: "%10" is %1 followed by a 0. A '%' at the end, or one whose number has no argument, is
// copied unchanged.
std::string FillArgs(std::string_view text, std::span<const std::string> args) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // For a character below '1' this wraps to a huge number; the range test on `next` comes
        // before `n` is used as an index.
        const auto n = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            out += args[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string OptionHead(const OptionRow& row) {
    std::string head = "  ";
    if (row.shortName != '\0') {
        head += '-';
        head += row.shortName;
        head += ", ";
    } else {
        // As wide as "-j, ", so that the long names stand in one column.
        head += "    ";
    }
    head += "--" + row.longName;
    if (!row.value.empty()) {
        head += ' ' + row.value;
    }
    return head;
}

std::string OptionHelp(const OptionRow& row) {
    const char* japanese = CatalogueLanguage() == "ja" ? JapaneseOptionHelp(row.longName) : nullptr;
    return FillArgs(japanese != nullptr ? std::string_view(japanese) : row.help, row.args);
}

std::string GroupHeading(OptionGroup group) {
    switch (group) {
        case OptionGroup::inputs:
            return Tr("Inputs and outputs:");
        case OptionGroup::enhancement:
            return Tr("Enhancement:");
        case OptionGroup::outputFiles:
            return Tr("Output files:");
        case OptionGroup::cameraRaw:
            return Tr("Camera raw files:");
        case OptionGroup::running:
            return Tr("Running and reporting:");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

std::string OptionsHelp() {
    std::string out;
    bool first = true;
    OptionGroup group{};
    for (const OptionRow& row : OptionTable()) {
        // A heading is written whenever the group changes, so the rows of a group must stand
        // together in the table or its heading appears twice. `first` is needed because `group`
        // starts out equal to `inputs`, which would hide that group's heading.
        if (first || row.group != group) {
            out += first ? "" : "\n";
            out += GroupHeading(row.group) + "\n";
            group = row.group;
            first = false;
        }
        const std::string head = OptionHead(row);
        const std::string indent(helpColumn, ' ');
        // Kept in a variable because `lines` holds views into it.
        const std::string help = OptionHelp(row);
        const std::vector<std::string_view> lines = Lines(help);
        std::size_t i = 0;
        // "  -j, --jobs N" has 14 characters and gets 16 blanks before its help. A head of 30 or
        // more leaves no gap, so its help starts on the next line, with `i` still 0.
        if (head.size() < helpColumn) {
            out += head + std::string(helpColumn - head.size(), ' ');
            out += lines[i++];
        } else {
            out += head;
        }
        out += '\n';
        for (; i < lines.size(); ++i) {
            out += indent;
            out += lines[i];
            out += '\n';
        }
    }
    return out;
}

std::string ManualOptions(bool japanese) {
    std::string out;
    for (const OptionRow& row : OptionTable()) {
        out += ".TP\n";
        if (!japanese) {
            std::vector<std::string> args;
            for (const std::string& arg : row.args) {
                // Only the arguments are escaped: `row.manual` is roff already, and escaping it
                // would change its own markup.
                args.push_back(Roff(arg));
            }
            out += FillArgs(row.manual, args) + "\n";
            continue;
        }
        const std::string head = OptionHead(row);
        const std::string name = Roff(head.substr(head.find_first_not_of(' ')));
        out += name.find(' ') != std::string::npos ? ".B \"" + name + "\"\n" : ".B " + name + "\n";
        // OptionHelp goes by the catalogue's language, not by `japanese`, so the caller has to
        // have the catalogue in Japanese; otherwise the English help lands here.
        out += JapaneseParagraph(OptionHelp(row)) + "\n";
    }
    return out;
}

std::string CompletionCases() {
    // One arm for the options that complete alike, in the order of their first row.
    std::vector<std::pair<std::string, std::string>> arms;  // names, body
    for (const OptionRow& row : OptionTable()) {
        std::string body;
        switch (row.offer) {
            case Offer::nothing:
                // Leaves the switch and goes on with the next row, so a plain switch gets no arm.
                continue;
            case Offer::stop:
                body = "return";
                break;
            case Offer::folders:
                body = "_filedir -d\n            return";
                break;
            case Offer::files:
                body = "_filedir\n            return";
                break;
            case Offer::cores:
                body =
                    "COMPREPLY=($(compgen -W \"$(seq 1 \"$(nproc 2>/dev/null || echo 1)\")\" -- "
                    "\"$cur\"))\n            return";
                break;
            case Offer::words:
                // The words stand in single quotes in the script, so none of them may contain one.
                body =
                    "COMPREPLY=($(compgen -W '" + row.words + "' -- \"$cur\"))\n            return";
                break;
        }
        bool joined = false;
        // Bodies are compared as text, so two options offering the same words share an arm too. At
        // most one arm can match, because a new one is added only when none did.
        for (auto& [names, armBody] : arms) {
            if (armBody == body) {
                names += " | " + WithShort(row, " | ");
                joined = true;
            }
        }
        if (!joined) {
            arms.emplace_back(WithShort(row, " | "), body);
        }
    }
    std::string out;
    for (const auto& [names, body] : arms) {
        out += "        " + names + ")\n            " + body + "\n            ;;\n";
    }
    return out;
}

std::string CompletionWords() {
    // The words follow "        COMPREPLY=($(compgen -W '" on the first of their lines.
    constexpr std::size_t width = 92;
    constexpr std::size_t indent = 12;
    std::string out;
    std::size_t column = 33;
    for (const OptionRow& row : OptionTable()) {
        const std::string names = WithShort(row, " ");
        if (!out.empty()) {
            // The 1 is the blank before the names. "--jobs -j" has 9 characters: at column 82 it
            // ends at 92 and stays, at 83 it moves to a new line. A row's two names are placed as
            // one piece and are never parted.
            if (column + 1 + names.size() > width) {
                out += '\n' + std::string(indent, ' ');
                column = indent;
            } else {
                out += ' ';
                ++column;
            }
        }
        out += names;
        column += names.size();
    }
    return out;
}

}  // namespace Tq::Application::Cli
