/*
 * Builds, renders and transports error reports kept as a chain of parts, the outermost step first
 * and its causes after it. Each part holds a reason code and its arguments rather than a sentence,
 * so the wording is chosen only when the text is asked for, through a function that maps a reason
 * to a template. Rendering works from the innermost cause outwards, placing each finished cause in
 * the template of the step before it. The same chain can be written as one string of bytes and
 * read back, and bytes that do not parse still give a failure with some text.
 */
#include "libs/common/Failure.h"

#include <utility>

namespace Tq::Common {

Failure::Failure(Reason reason, std::vector<std::string> args) {
    parts.push_back(Part{reason, std::move(args)});
}

Failure Failure::Text(std::string english) {
    return Failure(Reason::text, {std::move(english)});
}

// Neither failure is changed. The order of the parts is the order of the text: loadImageFile
// wrapping unsupportedPixelFormat reads "2:Failed to load the image file:1:The image does not have
// a supported pixel format."
Failure Failure::Wrapping(const Failure& cause) const {
    Failure whole = *this;
    whole.parts.insert(whole.parts.end(), cause.parts.begin(), cause.parts.end());
    return whole;
}

namespace {

// %1, %2... replaced by `args` in one pass; true in `usedLast` when the slot one past them
// was there.
std::string Fill(std::string_view text, const std::vector<std::string>& args, bool& usedLast) {
    std::string out;
    usedLast = false;
    // Inserted arguments are not scanned again, so a file name that contains "%1" comes out as it
    // is. A slot without an argument is copied literally.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // A slot is a single digit: "%2" gives index 1, and "%10" is slot 1 followed by a 0. For
        // characters below '1' the index wraps to a huge number, but the tests on `next` reject
        // those first.
        const auto n = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            out += args[n];
            usedLast = usedLast || n + 1 == args.size();
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Recursion ends one past the last part with an empty string, so a failure without parts has an
// empty text.
std::string PartsText(const std::vector<Failure::Part>& parts, std::size_t from,
                      ReasonTexts texts) {
    if (from >= parts.size()) {
        return {};
    }
    const Failure::Part& part = parts[from];
    const std::string text = part.reason == Reason::text ? std::string() : texts(part.reason);
    const std::string cause = PartsText(parts, from + 1, texts);
    // Reached for free text and also for a reason that `texts` has no wording for. The first
    // argument then stands for the part, and the cause still follows it.
    if (text.empty()) {
        const std::string own = part.args.empty() ? std::string() : part.args.front();
        return own + cause;
    }
    std::vector<std::string> args = part.args;
    const bool wraps = from + 1 < parts.size();
    // The cause becomes the argument after the part's own. With one argument, a path, "Cannot read
    // \"%1\": %2." takes the path as %1 and the cause as %2.
    if (wraps) {
        args.push_back(cause);
    }
    bool usedCause = false;
    std::string out = Fill(text, args, usedCause);
    // A template without a slot for the cause, such as "2:Failed to load the image file:", gets it
    // appended. Without a cause `usedCause` speaks of the part's own last argument, so `wraps`
    // must be tested too.
    if (wraps && !usedCause) {
        out += cause;
    }
    return out;
}

}  // namespace

// Parts apart with RS, fields with US: neither is in a path or a reason that makes sense.
constexpr char partEnd = '\x1e';
constexpr char fieldEnd = '\x1f';
// Tells a serialized failure from plain text. The escape has to stay last in the literal, because
// a hex digit after it would be read as part of it.
constexpr std::string_view serialMark = "failure\x1f";

// The layout is the mark, then for each part its code in decimal, each argument preceded by
// fieldEnd, and a closing partEnd. The codes are the enum's own numbers, so writer and reader must
// agree on the order of Reason.
std::string Serialized(const Failure& failure) {
    std::string out(serialMark);
    for (const Failure::Part& part : failure.parts) {
        out += std::to_string(static_cast<int>(part.reason));
        for (const std::string& arg : part.args) {
            out += fieldEnd;
            out += arg;
        }
        out += partEnd;
    }
    return out;
}

Failure Deserialized(std::string_view bytes) {
    // Bytes without the mark are kept whole as free text, so a plain message can be passed in too.
    if (!bytes.starts_with(serialMark)) {
        return Failure::Text(std::string(bytes));
    }
    bytes.remove_prefix(serialMark.size());
    Failure failure;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find(partEnd);
        // A part that is not closed ends the parsing: the rest of the bytes becomes the text, and
        // the parts read before it are dropped.
        if (end == std::string_view::npos) {
            return Failure::Text(std::string(bytes));
        }
        std::string_view part = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        const std::size_t codeEnd = part.find(fieldEnd);
        const std::string code(part.substr(0, codeEnd));
        int value = -1;
        // With at most three digits std::stoi cannot overflow and throw. Anything else leaves the
        // value at -1, which the range check below turns away before the cast to Reason.
        if (!code.empty() && code.size() <= 3 &&
            code.find_first_not_of("0123456789") == std::string::npos) {
            value = std::stoi(code);
        }
        if (value < 0 || value > static_cast<int>(lastReason)) {
            return Failure::Text("a damaged failure report");
        }
        Failure::Part parsed{static_cast<Reason>(value), {}};
        part = codeEnd == std::string_view::npos ? std::string_view() : part.substr(codeEnd + 1);
        // Each fieldEnd announces one argument, even an empty one. A code alone has no arguments,
        // a code and one fieldEnd have a single empty argument, and a, fieldEnd, fieldEnd, b after
        // the first separator give "a", "" and "b". Argument positions, and with them the %1 and
        // %2 slots, therefore survive the round trip.
        for (bool more = codeEnd != std::string_view::npos; more;) {
            const std::size_t argEnd = part.find(fieldEnd);
            parsed.args.emplace_back(part.substr(0, argEnd));
            more = argEnd != std::string_view::npos;
            part = more ? part.substr(argEnd + 1) : std::string_view();
        }
        failure.parts.push_back(std::move(parsed));
    }
    return failure;
}

std::string FailureText(const Failure& failure, ReasonTexts texts) {
    return PartsText(failure.parts, 0, texts);
}

std::string LibraryEnglish(Reason reason) {
    // There is no default case, so compilers that check switches over enums can report a reason
    // without a text. A value outside the cases gets the empty string, for which PartsText shows
    // the first argument.
    switch (reason) {
        case Reason::text:
            return {};
        case Reason::tooSmallImage:
            return "0:The image's size is too small.";
        case Reason::unsupportedPixelFormat:
            return "1:The image does not have a supported pixel format.";
        case Reason::loadImageFile:
            return "2:Failed to load the image file:";
        case Reason::makeIntensityImage:
            return "3:Failed to make the intensity image:";
        case Reason::saveImageFile:
            return "4:Failed to save as an image file:";
        case Reason::constantBrightness:
            return "5:The brightness is constant.";
        case Reason::applyEnhanceCurve:
            return "6:Failed to apply the enhance curve:";
        case Reason::sameFolder:
            return "7:Same folder is selected. Select different folder.";
        case Reason::listFromFolder:
            return "8:Failed to get the files in \"from\" folder";
        case Reason::cannotRead:
            // The full stop comes after the cause, which is why causes such as "permission denied"
            // are written in lower case and without one.
            return "Cannot read \"%1\": %2.";
        case Reason::cannotWrite:
            return "Cannot write \"%1\": %2.";
        case Reason::noSuchFile:
            return "no such file or folder";
        case Reason::notAFolderInPath:
            return "a part of the path is not a folder";
        case Reason::permissionDenied:
            return "permission denied";
        case Reason::tooManyLinks:
            return "the path has too many levels of symbolic links";
        case Reason::pathTooLong:
            return "the path is too long";
        case Reason::diskFull:
            return "the disk is full";
        case Reason::quotaExhausted:
            return "the disk quota is exhausted";
        case Reason::readOnlyFileSystem:
            return "the file system is read-only";
        case Reason::isAFolder:
            return "it is a folder";
        case Reason::inputOutputError:
            return "an input/output error occurred";
        case Reason::notARegularFile:
            return "it is not a regular file";
        case Reason::unknownFormat:
            return "it is not a %1 image";
        case Reason::fileEmpty:
            return "the file is empty";
        case Reason::fileTruncated:
            return "the file is truncated";
        case Reason::noPixels:
            return "the image has no pixels";
        case Reason::noMemoryToDecode:
            return "there is not enough memory to decode it";
        case Reason::noMemoryToEncode:
            return "there is not enough memory to encode it";
        case Reason::decoderCrashed:
            return "the decoder crashed on this file";
        case Reason::decoderHung:
            return "the decoder hung on this file and was stopped";
        case Reason::folderMissing:
            return "its folder does not exist";
        case Reason::folderOfThatName:
            return "a folder of that name exists";
        case Reason::noMemoryForImage:
            return "not enough memory for this image";
        case Reason::hiddenFile:
            return "a hidden file";
        case Reason::sidecarFile:
            return "a sidecar file";
        case Reason::notAnImage:
            return "not an image in a format this program reads";
        case Reason::outputExists:
            return "its output exists";
        case Reason::aPipe:
            return "a pipe, not a file";
        case Reason::aSocket:
            return "a socket, not a file";
        case Reason::aDevice:
            return "a device, not a file";
        case Reason::notAFile:
            return "not a regular file";
        case Reason::linkLoop:
            return "a loop of links";
        case Reason::brokenLink:
            return "a link that leads nowhere";
        case Reason::sameOutputWrittenInstead:
            return "same output as '%1', which is written instead";
        case Reason::sameOutput:
            return "same output as '%1'";
        case Reason::pairedWithRaw:
            return "paired with the raw file '%1', which is written instead";
        case Reason::pairedWithRendered:
            return "paired with the rendered image '%1', which is written instead";
        case Reason::cannotListFolder:
            // When the part has no argument of its own, the cause takes slot %1: "cannot list this
            // folder: permission denied".
            return "cannot list this folder: %1";
        case Reason::cannotBeRead:
            return "cannot be read: %1";
        case Reason::outOfMemory:
            return "Not enough memory for this image.";
    }
    return {};
}

std::string EnglishText(const Failure& failure) {
    return FailureText(failure, LibraryEnglish);
}

}  // namespace Tq::Common
