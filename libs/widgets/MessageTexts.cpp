/*
 * Puts a failure's coded reasons into the user's language: each code is looked up in a constant
 * table, and the English found there goes to Qt's translator as the key. FailureText puts the
 * parts of a failure together and gets Translated as its source of words. TranslatedReasonAbout
 * first takes off the leading part that names the file, then sends the rest the same way. No text
 * is kept between calls, so a translator installed later takes effect at the next call.
 */
#include "libs/widgets/MessageTexts.h"

#include <QCoreApplication>
#include <string>

namespace Tq::Image {

namespace {

using Tq::Common::Reason;

// Has to equal the first literal of each QT_TRANSLATE_NOOP below: those mark the texts for
// extraction under that context, and a lookup under another one would find no translation and give
// the English.
constexpr const char* context = "Messages";

// One row pairs a code with its text. Since the text is the key, rewording it here loses its
// translation until the translation files follow.
struct WindowText {
    Reason reason;
    const char* english;  // the translator's key
};

// The window's words; the reasons that people meet most. Rarer ones (a damaged WebP animation,
// say) come without a code and stay English.
constexpr WindowText texts[] = {
    {Reason::tooSmallImage, QT_TRANSLATE_NOOP("Messages", "0:The image's size is too small.")},
    {Reason::unsupportedPixelFormat,
     QT_TRANSLATE_NOOP("Messages", "1:The image does not have a supported pixel format.")},
    {Reason::loadImageFile, QT_TRANSLATE_NOOP("Messages", "2:Failed to load the image file:")},
    {Reason::makeIntensityImage,
     QT_TRANSLATE_NOOP("Messages", "3:Failed to make the intensity image:")},
    {Reason::saveImageFile, QT_TRANSLATE_NOOP("Messages", "4:Failed to save as an image file:")},
    {Reason::constantBrightness, QT_TRANSLATE_NOOP("Messages", "5:The brightness is constant.")},
    {Reason::applyEnhanceCurve,
     QT_TRANSLATE_NOOP("Messages", "6:Failed to apply the enhance curve:")},
    {Reason::sameFolder,
     QT_TRANSLATE_NOOP("Messages", "7:Same folder is selected. Select different folder.")},
    {Reason::listFromFolder,
     QT_TRANSLATE_NOOP("Messages", "8:Failed to get the files in \"from\" folder")},
    {Reason::outOfMemory, QT_TRANSLATE_NOOP("Messages", "Not enough memory for this image.")},
    {Reason::cannotRead, QT_TRANSLATE_NOOP("Messages", "Cannot read \"%1\": %2.")},
    {Reason::cannotWrite, QT_TRANSLATE_NOOP("Messages", "Cannot write \"%1\": %2.")},
    {Reason::noSuchFile, QT_TRANSLATE_NOOP("Messages", "no such file or folder")},
    {Reason::notAFolderInPath, QT_TRANSLATE_NOOP("Messages", "a part of the path is not a folder")},
    {Reason::permissionDenied, QT_TRANSLATE_NOOP("Messages", "permission denied")},
    {Reason::pathTooLong, QT_TRANSLATE_NOOP("Messages", "the path is too long")},
    {Reason::diskFull, QT_TRANSLATE_NOOP("Messages", "the disk is full")},
    {Reason::readOnlyFileSystem, QT_TRANSLATE_NOOP("Messages", "the file system is read-only")},
    {Reason::isAFolder, QT_TRANSLATE_NOOP("Messages", "it is a folder")},
    {Reason::notARegularFile, QT_TRANSLATE_NOOP("Messages", "it is not a regular file")},
    // The formats by name, as the translation lists them by hand.
    {Reason::unknownFormat,
     QT_TRANSLATE_NOOP("Messages",
                       "it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera "
                       "raw image")},
    {Reason::fileEmpty, QT_TRANSLATE_NOOP("Messages", "the file is empty")},
    {Reason::fileTruncated, QT_TRANSLATE_NOOP("Messages", "the file is truncated")},
    {Reason::noPixels, QT_TRANSLATE_NOOP("Messages", "the image has no pixels")},
    {Reason::noMemoryToDecode,
     QT_TRANSLATE_NOOP("Messages", "there is not enough memory to decode it")},
    {Reason::noMemoryToEncode,
     QT_TRANSLATE_NOOP("Messages", "there is not enough memory to encode it")},
    {Reason::folderMissing, QT_TRANSLATE_NOOP("Messages", "its folder does not exist")},
    {Reason::folderOfThatName, QT_TRANSLATE_NOOP("Messages", "a folder of that name exists")},
    {Reason::noMemoryForImage, QT_TRANSLATE_NOOP("Messages", "not enough memory for this image")},
    {Reason::sameOutputWrittenInstead,
     QT_TRANSLATE_NOOP("Messages", "same output as '%1', which is written instead")},
    {Reason::sameOutput, QT_TRANSLATE_NOOP("Messages", "same output as '%1'")},
};

// The first row with the code wins, so a second row for the same reason would never be used. When
// no translator knows the key, translate gives back the English itself.
std::string Translated(Reason reason) {
    for (const WindowText& t : texts) {
        if (t.reason == reason) {
            return QCoreApplication::translate(context, t.english).toStdString();
        }
    }
    return Tq::Common::LibraryEnglish(reason);
}

}  // namespace

QString TranslatedMessage(const Tq::Common::Failure& failure) {
    return QString::fromStdString(Tq::Common::FailureText(failure, Translated));
}

QString TranslatedReasonAbout(const Tq::Common::Failure& failure, const std::string& path) {
    using Tq::Common::Reason;
    // There must be an outer part and at least one cause behind it; this also keeps front() below
    // off an empty list.
    if (failure.parts.size() < 2 || path.empty()) {
        return {};
    }
    const Tq::Common::Failure::Part& frame = failure.parts.front();
    // The path is compared as text, so another spelling of the same file gives the empty result.
    if ((frame.reason != Reason::cannotRead && frame.reason != Reason::cannotWrite) ||
        frame.args.empty() || frame.args.front() != path) {
        return {};
    }
    Tq::Common::Failure reason;
    // Leaves out the first part only: cannotRead for "a.jpg" followed by fileEmpty leaves
    // fileEmpty, whose English is "the file is empty".
    reason.parts.assign(failure.parts.begin() + 1, failure.parts.end());
    return TranslatedMessage(reason);
}

}  // namespace Tq::Image
