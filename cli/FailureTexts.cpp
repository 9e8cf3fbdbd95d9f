/*
 * Words failures for the user, in Japanese or English according to the catalogue's language.
 * ShownFailure picks a lookup function and passes it to FailureText, which makes the final text;
 * ShownReason does the same for the failure held by a job item. A lookup falls back step by step,
 * from the Japanese table to the English one here and then to LibraryEnglish, so a code missing
 * from a table still goes on to the next source.
 */
#include "cli/FailureTexts.h"

#include "cli/Messages.h"

namespace Tq::Application::Cli {

using Tq::Common::Reason;

namespace {

// Rows are found by their code, not by position, so their order is free. The %1 and %2 marks are
// still in the text that the lookups return, so a reworded row must keep the marks it has.
constexpr ReasonText english[] = {
    {Reason::tooSmallImage, "The image's size is too small."},
    {Reason::unsupportedPixelFormat, "The image does not have a supported pixel format."},
    {Reason::loadImageFile, "Failed to load the image file: %1"},
    {Reason::makeIntensityImage, "Failed to make the intensity image: %1"},
    {Reason::saveImageFile, "Failed to save as an image file: %1"},
    {Reason::constantBrightness, "The brightness is constant."},
    {Reason::applyEnhanceCurve, "Failed to apply the enhance curve: %1"},
    {Reason::sameFolder, "Same folder is selected. Select different folder."},
    {Reason::listFromFolder, "Failed to get the files in \"from\" folder"},
    {Reason::cannotRead, "Cannot read \"%1\": %2."},
    {Reason::cannotWrite, "Cannot write \"%1\": %2."},
    {Reason::noSuchFile, "no such file or folder"},
    {Reason::notAFolderInPath, "a part of the path is not a folder"},
    {Reason::permissionDenied, "permission denied"},
    {Reason::tooManyLinks, "the path has too many levels of symbolic links"},
    {Reason::pathTooLong, "the path is too long"},
    {Reason::diskFull, "the disk is full"},
    {Reason::quotaExhausted, "the disk quota is exhausted"},
    {Reason::readOnlyFileSystem, "the file system is read-only"},
    {Reason::isAFolder, "it is a folder"},
    {Reason::inputOutputError, "an input/output error occurred"},
    {Reason::notARegularFile, "it is not a regular file"},
    {Reason::unknownFormat, "it is not a %1 image"},
    {Reason::fileEmpty, "the file is empty"},
    {Reason::fileTruncated, "the file is truncated"},
    {Reason::noPixels, "the image has no pixels"},
    {Reason::noMemoryToDecode, "there is not enough memory to decode it"},
    {Reason::noMemoryToEncode, "there is not enough memory to encode it"},
    {Reason::decoderCrashed, "the decoder crashed on this file"},
    {Reason::decoderHung, "the decoder hung on this file and was stopped"},
    {Reason::folderMissing, "its folder does not exist"},
    {Reason::folderOfThatName, "a folder of that name exists"},
    {Reason::noMemoryForImage, "not enough memory for this image"},
    {Reason::hiddenFile, "a hidden file"},
    {Reason::sidecarFile, "a sidecar file"},
    {Reason::notAnImage, "not an image in a format this program reads"},
    {Reason::outputExists, "its output exists"},
    {Reason::aPipe, "a pipe, not a file"},
    {Reason::aSocket, "a socket, not a file"},
    {Reason::aDevice, "a device, not a file"},
    {Reason::notAFile, "not a regular file"},
    {Reason::linkLoop, "a loop of links"},
    {Reason::brokenLink, "a link that leads nowhere"},
    {Reason::sameOutputWrittenInstead, "same output as '%1', which is written instead"},
    {Reason::sameOutput, "same output as '%1'"},
    {Reason::pairedWithRaw, "paired with the raw file '%1', which is written instead"},
    {Reason::pairedWithRendered, "paired with the rendered image '%1', which is written instead"},
    {Reason::cannotListFolder, "cannot list this folder: %1"},
    {Reason::cannotBeRead, "cannot be read: %1"},
    {Reason::outOfMemory, "Not enough memory for this image."},
};

// A linear search in which the first row with the code wins, so a second row for the same code
// would never be shown. Null means that the table lacks the code, and both callers test for it
// before making a string.
const char* Find(std::span<const ReasonText> table, Reason reason) {
    for (const ReasonText& row : table) {
        if (row.reason == reason) {
            return row.text;
        }
    }
    return nullptr;
}

std::string InEnglish(Reason reason) {
    const char* text = Find(english, reason);
    // A code without a row above gets the library's own wording.
    return text != nullptr ? text : Tq::Common::LibraryEnglish(reason);
}

// Japanese where the table has the code, else English.
std::string InJapanese(Reason reason) {
    const char* text = Find(JapaneseReasons(), reason);
    // A code not yet translated appears in English amid Japanese output instead of leaving a gap.
    return text != nullptr ? std::string(text) : InEnglish(reason);
}

}  // namespace

std::span<const ReasonText> EnglishReasons() {
    // The span refers to the constant table, which lasts as long as the program, so callers may
    // keep it.
    return english;
}

std::string ShownFailure(const Tq::Common::Failure& failure) {
    // The language is read on each call, so a change of catalogue applies from the next message.
    // Only "ja" selects Japanese; any other value, the empty one included, gives English.
    return Tq::Common::FailureText(failure, CatalogueLanguage() == "ja" ? InJapanese : InEnglish);
}

std::string ShownReason(const JobItem& item) {
    return ShownFailure(item.Why());
}

}  // namespace Tq::Application::Cli
