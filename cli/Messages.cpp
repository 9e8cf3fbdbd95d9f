/*
 * Turns English texts into the language in use by looking each one up, byte for byte, in the table
 * that JapaneseCatalogue() returns. The chosen language is one piece of shared state, filled from
 * the environment on first use or by SetCatalogueLanguage(), and both forms of Tr() read it.
 * TrMessage() takes a finished failure sentence apart, translates the parts it recognises and puts
 * them together again. TranslatedHelp() does the same for the help text, using the blocks that
 * HelpBlocks() cuts out as keys. Whatever finds no entry passes through in English, so a missed
 * key shows up as untranslated text and not as an error.
 */
#include "cli/Messages.h"

#include <optional>
#include <regex>
#include <utility>

#include "libs/common/MessageLanguage.h"

namespace Tq::Application::Cli {

namespace {

// The one place the language is stored, shared by CatalogueLanguage() and SetCatalogueLanguage().
// An empty optional means that nobody has asked for or set a language yet, which differs from a
// language that is set to an empty string. As a static inside a function it is constructed at the
// first call, so code that runs during static initialisation can use it too.
std::optional<std::string>& Language() {
    static std::optional<std::string> language;
    return language;
}

// Marks a text as a key of the catalogue where it is not passed to Tr() directly.
constexpr const char* Marked(const char* english) {
    // The text comes back unchanged; being constexpr, the function lets the tables below stay
    // compile-time constants.
    return english;
}

// The coded texts of config/EnhanceConfig.h (Msg) and the image library's usual reasons.
constexpr const char* messagePieces[] = {
    Marked("0:The image's size is too small."),
    Marked("1:The image does not have a supported pixel format."),
    Marked("2:Failed to load the image file:"),
    Marked("3:Failed to make the intensity image:"),
    Marked("4:Failed to save as an image file:"),
    Marked("5:The brightness is constant."),
    Marked("6:Failed to apply the enhance curve:"),
};

// Each entry is compared with the whole reason that TrMessage() cuts out of a "Cannot read" or
// "Cannot write" sentence. The sentence's full stop is not part of that reason, so the entries
// here end without one. An entry also needs a row under the same words in the catalogue, or it
// stays English.
constexpr const char* reasons[] = {
    Marked("no such file or folder"),
    Marked("a part of the path is not a folder"),
    Marked("permission denied"),
    Marked("the path is too long"),
    Marked("the disk is full"),
    Marked("the file system is read-only"),
    Marked("it is a folder"),
    Marked("it is not a regular file"),
    Marked("it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera raw image"),
    Marked("the file is empty"),
    Marked("the file is truncated"),
    Marked("the image has no pixels"),
    Marked("there is not enough memory to decode it"),
    Marked("there is not enough memory to encode it"),
    Marked("its folder does not exist"),
    Marked("a folder of that name exists"),
};

// The runner's reasons for the inputs it does not enhance, whole or with one name (%1) in them.
constexpr const char* itemReasons[] = {
    Marked("not enough memory for this image"),
    Marked("a hidden file"),
    Marked("a sidecar file"),
    Marked("not an image in a format this program reads"),
    Marked("its output exists"),
    Marked("a pipe, not a file"),
    Marked("a socket, not a file"),
    Marked("a device, not a file"),
    Marked("not a regular file"),
    Marked("a loop of links"),
    Marked("a link that leads nowhere"),
    Marked("same output as '%1', which is written instead"),
    Marked("same output as '%1'"),
    Marked("paired with the raw file '%1', which is written instead"),
    Marked("paired with the rendered image '%1', which is written instead"),
    Marked("cannot list this folder: %1"),
    Marked("cannot be read: %1"),
};

// `english` as one of itemReasons, translated; nothing when it is none of them.
std::optional<std::string> TrItemReason(std::string_view english) {
    // The first match wins. The two "same output as" entries cannot be confused, because one must
    // end in "instead" and the other in a quote.
    for (const std::string_view reason : itemReasons) {
        const std::size_t slot = reason.find("%1");
        if (slot == std::string_view::npos) {
            if (english == reason) {
                return Tr(reason);
            }
            // A reason without a slot must match exactly or not at all. Going on from here with
            // slot at npos would make slot + 2 wrap round to 1 and cut a meaningless tail.
            continue;
        }
        // The pattern is split round its slot: "same output as '%1'" gives the head "same output
        // as '" (16 characters) and the tail "'" (1 character).
        const std::string_view head = reason.substr(0, slot);
        const std::string_view tail = reason.substr(slot + 2);
        // The length test keeps head and tail from overlapping. The bare text "same output as '"
        // both starts with the head and ends with the tail, its one quote serving for both, but 16
        // is less than 16 + 1, so it is refused; otherwise the subtraction below would wrap round.
        if (english.size() >= head.size() + tail.size() && english.starts_with(head) &&
            english.ends_with(tail)) {
            // What lies between head and tail is the name. For "same output as 'a.jpg'" that is 22
            // - 16 - 1 = 5 characters from position 16, "a.jpg", which goes into the translated
            // pattern unchanged.
            return Tr(reason,
                      {english.substr(head.size(), english.size() - head.size() - tail.size())});
        }
    }
    // Tells TrMessage() to go on and try the coded texts and the read and write sentences.
    return std::nullopt;
}

// Replaces every occurrence in place, from left to right. `from` must not be empty, since an empty
// text is found at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        // The next search starts behind the inserted text. This matters when a piece has no
        // translation: Tr() then returns the key itself, `from` equals `to`, and searching again
        // from the same place would never end.
        text.replace(at, from.size(), to);
    }
}

// Tells the first line of an option from its continuation lines by the indent: two spaces before a
// short switch, six before an option that has only a long name. Continuation lines are indented
// further, so they match neither form, even when their text starts with dashes. A change to the
// help's indents has to be made here as well.
bool OptionHead(std::string_view line) {
    return line.starts_with("  -") || line.starts_with("      --");
}

}  // namespace

// The environment is consulted once and the answer kept, so later changes to it have no effect.
// The reference points at the shared value: a later SetCatalogueLanguage() changes what it shows,
// so copy the string to keep the old one.
const std::string& CatalogueLanguage() {
    if (!Language()) {
        Language() = Tq::Common::MessageLanguage();
    }
    return *Language();
}

// Takes any string without checking it. Everything other than exactly "ja" gives English, so a
// form with a region such as "ja_JP" would not select the Japanese table. Once this has run, the
// environment is no longer consulted.
void SetCatalogueLanguage(std::string language) {
    Language() = std::move(language);
}

// Scans the table from the front and returns the first row whose key is equal in every byte,
// spaces and line breaks included. A different indent or a missing full stop is enough to miss.
// Placeholders such as %1 are left in the result for the caller to fill.
std::string Tr(std::string_view english) {
    if (CatalogueLanguage() == "ja") {
        for (const CatalogueEntry& e : JapaneseCatalogue()) {
            if (english == e.english) {
                return e.translated;
            }
        }
    }
    // Reached in English and also in Japanese when no row has this key.
    return std::string(english);
}

// Translates the pattern first and fills it afterwards, so the key is the text with its
// placeholders and a translation may use them in another order or leave one out.
std::string Tr(std::string_view english, std::initializer_list<std::string_view> args) {
    const std::string text = Tr(english);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The last character has no successor; the NUL stands in for it, so a percent sign at the
        // very end is copied as it is.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The digit becomes an index from 0: '1' gives 0, '3' gives 2. For characters below '1'
        // the value wraps to a huge number, which does no harm because the range test below comes
        // before the index is used.
        const auto n = static_cast<std::size_t>(next - '1');
        // Only one digit is read, so "%10" means %1 followed by a 0. A number beyond the arguments
        // given stays visible in the output, and so does a printf mark such as "%s".
        if (text[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            out += *(args.begin() + n);
            // Steps over the digit as well. The argument went straight into `out`, which is not
            // scanned, so placeholders inside a value are not expanded.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Tries the text as a whole runner's reason first. If that fails, it replaces the coded pieces
// wherever they stand and then rebuilds a "Cannot read" or "Cannot write" sentence at the end, so
// a text made of a coded prefix and such a sentence gets both parts translated.
std::string TrMessage(const std::string& english) {
    if (CatalogueLanguage() != "ja") {
        return english;
    }
    // A runner's reason covers the whole text, so nothing is left to translate after a match.
    if (std::optional<std::string> reason = TrItemReason(english)) {
        return *reason;
    }
    std::string out = english;
    // The pieces are replaced inside a longer text because a file name or a further sentence may
    // follow their colon.
    for (const char* piece : messagePieces) {
        ReplaceAll(out, piece, Tr(piece));
    }
    // The name is matched greedily, since a name may hold "\": ".
    static const std::regex frame("Cannot (read|write) \"(.*)\": (.*)\\.$");
    // The match holds iterators into `out`, so `out` must not change before the last use of `m`.
    std::smatch m;
    // A search and not a full match, because a coded piece may stand in front; the pattern's $
    // still ties the sentence to the end of the text. For Cannot read "x": the file is truncated.
    // the groups are "read", "x" and "the file is truncated".
    if (std::regex_search(out, m, frame)) {
        std::string reason = m[3].str();
        // Compared as a whole, so a reason with extra detail in it stays English inside the
        // translated sentence.
        for (const char* r : reasons) {
            if (reason == r) {
                reason = Tr(r);
            }
        }
        // Reading and writing have a full sentence each as their key, and not a shared one with
        // the verb filled in, so that a translation can word and order each freely.
        const char* format =
            m[1] == "read" ? Marked("Cannot read \"%1\": %2.") : Marked("Cannot write \"%1\": %2.");
        std::string text = Tr(format);
        // The name is put in by hand here, and the search for %2 then has to step over it.
        const std::size_t name = text.find("%1");
        if (name != std::string::npos) {
            text.replace(name, 2, m[2].str());
        }
        // Starts behind the inserted name, so that a file called "a%2.jpg" keeps its own "%2".
        // This relies on %1 standing before %2 in both translated sentences; with the order turned
        // round, %2 would not be found and would stay in the text.
        const std::size_t why =
            text.find("%2", name == std::string::npos ? 0 : name + m[2].length());
        if (why != std::string::npos) {
            text.replace(why, 2, reason);
        }
        // Only the matched part is exchanged, which keeps a coded prefix already translated above.
        // Position and length are read from the match before the replacement changes `out`.
        out.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                    text);
    }
    return out;
}

// Each block is a verbatim stretch of the text without its last newline, and the blocks come in
// the order of the text. TranslatedHelp() depends on both: it searches for the blocks one after
// another, and their exact bytes are the catalogue's keys.
std::vector<std::string> HelpBlocks(const std::string& english) {
    // Paragraphs end at blank lines; within one, each option head starts a block.
    std::vector<std::string> blocks;
    std::string block;
    // Ends the current block, if there is one. Several blank lines in a row, or a blank line right
    // before an option, therefore give no empty blocks.
    const auto flush = [&] {
        if (!block.empty()) {
            block.pop_back();  // the last newline belongs to the layout, not the block
            blocks.push_back(block);
            block.clear();
        }
    };
    std::size_t start = 0;
    while (start < english.size()) {
        std::size_t end = english.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos) {
            end = english.size();
        }
        const std::string_view line(english.data() + start, end - start);
        // The flush comes before the line is added, so an option head opens the new block and does
        // not close the old one. A heading directly above its first option becomes a block of its
        // own in this way.
        if (line.empty() || OptionHead(line)) {
            flush();
        }
        // Blank lines only separate and are not stored in a block.
        if (!line.empty()) {
            block.append(line).push_back('\n');
        }
        // After a last line without a newline this is one past the size, which ends the loop.
        start = end + 1;
    }
    // The last block has no blank line or option head after it to end it.
    flush();
    return blocks;
}

// Works on a copy of the help and swaps the blocks one at a time. A block without an entry is
// replaced by itself, so a help text with one new option shows that option in English among the
// translated ones.
std::string TranslatedHelp(const std::string& english) {
    if (CatalogueLanguage() != "ja") {
        return english;
    }
    std::string out = english;
    // Each block replaced where it stands, so the blank lines between them stay as they are.
    std::size_t from = 0;
    for (const std::string& block : HelpBlocks(english)) {
        // The search goes forward only, from the end of the previous block, so it cannot hit text
        // that is already translated or an earlier passage with the same words.
        const std::size_t at = out.find(block, from);
        if (at == std::string::npos) {
            continue;
        }
        const std::string translated = Tr(block);
        out.replace(at, block.size(), translated);
        // Moves on by the length of the translation, not of the English block, since the two
        // differ in bytes and `out` now holds the translation.
        from = at + translated.size();
    }
    return out;
}

}  // namespace Tq::Application::Cli
