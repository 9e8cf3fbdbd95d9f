#pragma once

// Why something failed, as a value: a chain of reasons, each a code with its arguments, from
// the step that failed down to its cause ("failed to make the intensity image" / "the
// brightness is constant"; "cannot read NAME" / "the file is truncated"). It travels with the
// exception and the batch item to where it is shown, and each front end turns it into text
// with its own table per language; nothing is read back from a text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tq::Common {

enum class Reason : uint8_t {
    text,  // no code: args[0] is an English text, shown as it is in every language

    // The engine's steps. The first seven are the numbered texts of the window's message boxes.
    tooSmallImage,
    unsupportedPixelFormat,
    loadImageFile,  // wraps its cause
    makeIntensityImage,
    saveImageFile,
    constantBrightness,
    applyEnhanceCurve,
    sameFolder,
    listFromFolder,

    // A file's failure: args[0] the path; wraps the reason.
    cannotRead,
    cannotWrite,

    // Reasons of file failures.
    noSuchFile,
    notAFolderInPath,
    permissionDenied,
    tooManyLinks,
    pathTooLong,
    diskFull,
    quotaExhausted,
    readOnlyFileSystem,
    isAFolder,
    inputOutputError,
    notARegularFile,
    unknownFormat,
    fileEmpty,
    fileTruncated,
    noPixels,
    noMemoryToDecode,
    noMemoryToEncode,
    decoderCrashed,
    decoderHung,
    folderMissing,
    folderOfThatName,

    // The batch's reasons for an input it does not enhance or that failed as a whole; those
    // that name another input take it as args[0].
    noMemoryForImage,
    hiddenFile,
    sidecarFile,
    notAnImage,
    outputExists,
    aPipe,
    aSocket,
    aDevice,
    notAFile,
    linkLoop,
    brokenLink,
    sameOutputWrittenInstead,
    sameOutput,
    pairedWithRaw,
    pairedWithRendered,
    cannotListFolder,  // args[0]: the system's words
    cannotBeRead,      // args[0]: the system's words
    outOfMemory,       // the window's own, after the step that ran out
};

// The last of the codes, for tables that must hold every one.
inline constexpr Reason lastReason = Reason::outOfMemory;

struct Failure {
    struct Part {
        Reason reason = Reason::text;
        std::vector<std::string> args{};
    };
    std::vector<Part> parts{};  // the step that failed first, its cause after it

    Failure() = default;
    explicit Failure(Reason reason, std::vector<std::string> args = {});
    // A failure known only by its English text.
    static Failure Text(std::string english);

    bool Empty() const { return parts.empty(); }
    // This failure, as the step that failed, with `cause` under it.
    Failure Wrapping(const Failure& cause) const;
};

// A table's text for one code, empty for none: %1, %2... its arguments, and the text of the
// cause one past them (a text without that slot is followed directly by the cause's).
using ReasonTexts = std::string (*)(Reason reason);

// `failure` in words, each part from `texts`.
std::string FailureText(const Failure& failure, ReasonTexts texts);

// A failure as bytes and back, to cross a process boundary; bytes that are no failure read
// back as a failure of that text.
std::string Serialized(const Failure& failure);
Failure Deserialized(std::string_view bytes);

// The library's own English, the text of its exceptions and of the batch's JSON: the engine's
// steps keep their numbers ("3:Failed to make the intensity image:5:The brightness is
// constant.") as the window shows them.
std::string LibraryEnglish(Reason reason);
std::string EnglishText(const Failure& failure);

}  // namespace Tq::Common
