#include "cli/Messages.h"

#include <optional>
#include <string_view>
#include <utility>

#include "libs/common/MessageLanguage.h"

namespace Tq::Application::Cli {

namespace {

std::optional<std::string>& Language() {
    static std::optional<std::string> language;
    return language;
}

// Marks a text as a key of the catalogue where it is not passed to Tr() directly.
constexpr const char* Marked(const char* english) {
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
    Marked("the decoder crashed on this file"),
    Marked("the decoder hung on this file and was stopped"),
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
    for (const std::string_view reason : itemReasons) {
        const std::size_t slot = reason.find("%1");
        if (slot == std::string_view::npos) {
            if (english == reason) {
                return Tr(reason);
            }
            continue;
        }
        const std::string_view head = reason.substr(0, slot);
        const std::string_view tail = reason.substr(slot + 2);
        if (english.size() >= head.size() + tail.size() && english.starts_with(head) &&
            english.ends_with(tail)) {
            return Tr(reason,
                      {english.substr(head.size(), english.size() - head.size() - tail.size())});
        }
    }
    return std::nullopt;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool OptionHead(std::string_view line) {
    return line.starts_with("  -") || line.starts_with("      --");
}

// A library's file failure at the end of a text: "Cannot read|write \"NAME\": REASON." on the
// text's last line.
struct Frame {
    std::size_t begin;
    bool read;
    std::string name;
    std::string reason;
};

// The first frame that runs to the end of `text`. The name reaches to the last "\": ", since a
// name may hold one itself; neither name nor reason holds a line break.
std::optional<Frame> FindFrame(const std::string& text) {
    if (text.empty() || text.back() != '.') {
        return std::nullopt;
    }
    constexpr std::string_view kRead = "Cannot read \"";
    constexpr std::string_view kWrite = "Cannot write \"";
    const std::size_t separator = text.rfind("\": ");
    const std::size_t lastBreak = text.find_last_of("\r\n");
    const std::size_t from = lastBreak == std::string::npos ? 0 : lastBreak + 1;
    for (std::size_t at = text.find("Cannot ", from); at != std::string::npos;
         at = text.find("Cannot ", at + 1)) {
        const std::string_view rest = std::string_view(text).substr(at);
        const bool read = rest.starts_with(kRead);
        if (!read && !rest.starts_with(kWrite)) {
            continue;
        }
        const std::size_t name = at + (read ? kRead : kWrite).size();
        if (separator == std::string::npos || separator < name) {
            return std::nullopt;
        }
        const std::size_t reason = separator + 3;
        return Frame{at, read, text.substr(name, separator - name),
                     text.substr(reason, text.size() - 1 - reason)};
    }
    return std::nullopt;
}

}  // namespace

const std::string& CatalogueLanguage() {
    if (!Language()) {
        Language() = Tq::Common::MessageLanguage();
    }
    return *Language();
}

void SetCatalogueLanguage(std::string language) {
    Language() = std::move(language);
}

std::string Tr(std::string_view english) {
    if (CatalogueLanguage() == "ja") {
        for (const CatalogueEntry& e : JapaneseCatalogue()) {
            if (english == e.english) {
                return e.translated;
            }
        }
    }
    return std::string(english);
}

std::string Tr(std::string_view english, std::initializer_list<std::string_view> args) {
    const std::string text = Tr(english);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const auto n = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            out += *(args.begin() + n);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string TrMessage(const std::string& english) {
    if (CatalogueLanguage() != "ja") {
        return english;
    }
    if (std::optional<std::string> reason = TrItemReason(english)) {
        return *reason;
    }
    std::string out = english;
    for (const char* piece : messagePieces) {
        ReplaceAll(out, piece, Tr(piece));
    }
    if (const std::optional<Frame> frame = FindFrame(out)) {
        std::string reason = frame->reason;
        for (const char* r : reasons) {
            if (reason == r) {
                reason = Tr(r);
            }
        }
        const char* format =
            frame->read ? Marked("Cannot read \"%1\": %2.") : Marked("Cannot write \"%1\": %2.");
        out.replace(frame->begin, std::string::npos, Tr(format, {frame->name, reason}));
    }
    return out;
}

std::vector<std::string> HelpBlocks(const std::string& english) {
    // Paragraphs end at blank lines; within one, each option head starts a block.
    std::vector<std::string> blocks;
    std::string block;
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
        if (end == std::string::npos) {
            end = english.size();
        }
        const std::string_view line(english.data() + start, end - start);
        if (line.empty() || OptionHead(line)) {
            flush();
        }
        if (!line.empty()) {
            block.append(line).push_back('\n');
        }
        start = end + 1;
    }
    flush();
    return blocks;
}

std::string TranslatedHelp(const std::string& english) {
    if (CatalogueLanguage() != "ja") {
        return english;
    }
    std::string out = english;
    // Each block replaced where it stands, so the blank lines between them stay as they are.
    std::size_t from = 0;
    for (const std::string& block : HelpBlocks(english)) {
        const std::size_t at = out.find(block, from);
        if (at == std::string::npos) {
            continue;
        }
        const std::string translated = Tr(block);
        out.replace(at, block.size(), translated);
        from = at + translated.size();
    }
    return out;
}

}  // namespace Tq::Application::Cli
