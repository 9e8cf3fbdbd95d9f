/*
 * Builds the name filters of the open and save dialogs from the image format tables and carries a
 * save from the dialog to the written file. SaveAsImageFile asks for a path through IPrompts,
 * settles the format from the typed extension or else the chosen filter, asks before replacing a
 * file, and then writes. The filter index doubles as the ImageFileType value, which ties the order
 * of SaveFilters to that enum. Failures are shown to the user here, and the caller only learns
 * whether a file was written.
 */
#include "libs/widgets/VarietyDialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/widgets/MessageTexts.h"

namespace Tq::Image {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList Latin1(std::span<const std::string_view> texts) {
    QStringList list;
    for (const std::string_view text : texts) {
        list << Latin1(text);
    }
    return list;
}

// A window titled "Lumora - photo.jpg" gives "Lumora".
QString CaptionOf(QWidget* parent) {
    if (parent != nullptr && !parent->window()->windowTitle().isEmpty()) {
        return parent->window()->windowTitle().section(QStringLiteral(" - "), 0, 0);
    }
    return QStringLiteral("Lumora");
}

// The extensions "jpg" and "jpeg" give "*.jpg *.jpeg", the form Qt expects inside a filter's
// parentheses.
QString Patterns(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) {
        patterns << QStringLiteral("*.") + e;
    }
    return patterns.join(u' ');
}

// Whether two paths name one file (links and spellings resolved by the file system).
bool SameFile(const QString& a, const QString& b) {
    // An empty path stands for no file, so a target without an original never matches.
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    // With an error code, equivalent does not throw when a file is missing or cannot be examined;
    // such a pair counts as different files.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(QFile::encodeName(a).toStdString(),
                                                  QFile::encodeName(b).toStdString(), ec);
    return !ec && same;
}

}  // namespace

QStringList ExtensionsOf(ImageFileType type) {
    const Format* format = FormatOf(type);
    return format != nullptr ? Latin1(format->extensions) : QStringList();
}

// One filter per written type, in the order of kImageFileTypes. SaveAsImageFile casts the chosen
// index straight to ImageFileType, so that order must follow the enum's values from 0. FormatOf
// must also know each of these types, since its result is used unchecked.
QStringList SaveFilters() {
    QStringList filters;
    for (const ImageFileType type : kImageFileTypes) {
        filters << QStringLiteral("%1 (%2)").arg(Latin1(FormatOf(type)->caption),
                                                 Patterns(ExtensionsOf(type)));
    }
    return filters;
}

namespace {

// The captions of the read-only rows that are words rather than format names.
[[maybe_unused]] constexpr const char* kTranslatedCaptions[] = {
    QT_TRANSLATE_NOOP("Tq::Image", "Camera raw (%1)")};

QString Caption(std::string_view caption, const QStringList& extensions) {
    // The second argument puts a literal %1 back, so "Camera raw" becomes the key "Camera raw
    // (%1)". The patterns go in after translation, which keeps the key independent of the list of
    // extensions.
    const QString pattern = QStringLiteral("%1 (%2)").arg(Latin1(caption), QStringLiteral("%1"));
    return QCoreApplication::translate("Tq::Image", pattern.toUtf8().constData())
        .arg(Patterns(extensions));
}

}  // namespace

// The written formats come first, then the read-only ones, and "All images" last, once the list of
// all extensions is complete.
QStringList OpenFilters() {
    QStringList all;
    for (const ImageFileType type : kImageFileTypes) {
        all += ExtensionsOf(type);
    }
    // Files read but never written (phones' HEIF photos, camera raw files) get filters of their
    // own after the written formats.
    QStringList filters = SaveFilters();
    for (const Format& format : kFormats) {
        if (!format.otherExtensions.empty()) {
            const QStringList extensions = Latin1(format.otherExtensions);
            all += extensions;
            filters << QStringLiteral("%1 (%2)").arg(Latin1(format.otherCaption),
                                                     Patterns(extensions));
        }
        // A row without a type cannot be chosen for saving, so SaveFilters has left it out and its
        // main extensions are added here.
        if (!format.type) {
            const QStringList extensions = Latin1(format.extensions);
            all += extensions;
            filters << Caption(format.caption, extensions);
        }
    }
    return filters
           << QCoreApplication::translate("Tq::Image", "All images (%1)").arg(Patterns(all));
}

// Only the part after the last dot counts, in lower case: "IMG.JPG" gives "jpg", while
// "vacation.2024" gives "2024", which no format lists, and so nullopt.
std::optional<ImageFileType> FormatOfExtension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const ImageFileType type : kImageFileTypes) {
        if (ExtensionsOf(type).contains(suffix)) {
            return type;
        }
    }
    return std::nullopt;
}

ImageFileType ProposedSaveType(const QString& loadedPath, bool deep) {
    // Tested before the written formats, so a raw name gives tif whatever `deep` says.
    if (Detail::HasRawExtension(
            QFile::encodeName(QFileInfo(loadedPath).fileName()).toStdString())) {
        return ImageFileType::tif;
    }
    if (const auto own = FormatOfExtension(loadedPath)) {
        const Format* format = FormatOf(*own);
        // A deep image keeps its own format only if deepestWrite is above 8; at exactly 8 it falls
        // through to tif.
        if (!deep || (format != nullptr && format->deepestWrite > 8)) {
            return *own;
        }
        return ImageFileType::tif;
    }
    return deep ? ImageFileType::tif : ImageFileType::jpg;
}

bool SaveAsImageFile(const std::string& name, const Tq::Raster::Bitmap& bmp, IPrompts& prompts,
                     QWidget* parent, const SaveTarget& target, QString* writtenPath) {
    if (bmp.IsNull()) {
        prompts.ShowError(parent, QCoreApplication::translate("Tq::Image", noImageToSaveText),
                          CaptionOf(parent));
        return false;
    }
    const QStringList filters = SaveFilters();
    int chosen = target.proposedType ? static_cast<int>(*target.proposedType) : 0;
    // Works on a local copy, so that cancelling the dialog leaves the caller's quality as it was.
    int quality = target.jpegQuality != nullptr ? *target.jpegQuality : SaveOptions{}.jpegQuality;
    QString path = prompts.GetSaveFileName(parent, QString::fromStdString(name), filters, &chosen,
                                           target.startFolder,
                                           target.jpegQuality != nullptr ? &quality : nullptr);
    // Kept as soon as a path is chosen, even if the user then declines to replace a file or the
    // write fails.
    if (target.jpegQuality != nullptr && !path.isEmpty()) {
        *target.jpegQuality = quality;
    }
    if (path.isEmpty()) {
        return false;
    }
    // QtPrompts reports -1 when the selected filter is not in the list; the first format is used
    // then.
    if (chosen < 0 || chosen >= static_cast<int>(filters.size())) {
        chosen = 0;
    }
    ImageFileType type = static_cast<ImageFileType>(chosen);
    // A known extension in the name overrules the filter: "photo.png" chosen under the JPEG filter
    // is written as PNG.
    const auto named = FormatOfExtension(path);
    if (named) {
        type = *named;
    } else {
        path += QLatin1Char('.') + Latin1(ImageFileTypeName(type));
        // The user confirmed another name: a file under the completed one was never offered
        // for replacement, so it is left alone.
        if (QFileInfo::exists(path)) {
            prompts.ShowError(parent,
                              QCoreApplication::translate("Tq::Image", alreadyExistsText).arg(path),
                              CaptionOf(parent));
            return false;
        }
    }
    // A completed name that already exists was refused above, so only a name the user gave in full
    // can lead to this question.
    if (named && QFileInfo::exists(path)) {
        const bool original = SameFile(path, target.originalPath);
        const QString question =
            QCoreApplication::translate("Tq::Image", original ? replaceOriginalText : replaceText)
                .arg(path);
        if (!prompts.AskYesNo(parent, question, CaptionOf(parent))) {
            return false;
        }
    }
    try {
        SaveOptions options;
        // IPrompts does not promise a range for the quality, so 0 becomes 1 and 150 becomes 100.
        options.jpegQuality = std::clamp(quality, 1, 100);
        // Failure arrives as an exception, so *writtenPath is set only after a successful write
        // and otherwise keeps its old value.
        Variety::SaveAsImageFile(QFile::encodeName(path).toStdString(), type, bmp, options);
        if (writtenPath != nullptr) {
            *writtenPath = path;
        }
        return true;
    } catch (const Tq::Common::TqException& e) {
        prompts.ShowError(parent, TranslatedMessage(e.Why()), CaptionOf(parent));
    } catch (const std::exception& e) {
        // Running out of memory for a large image, say: the user hears of it all the same.
        prompts.ShowError(parent, TranslatedMessage(Tq::Common::WhyOf(e)), CaptionOf(parent));
    }
    // Reached only after one of the handlers has shown its message, so the caller need not report
    // the failure again.
    return false;
}

}  // namespace Tq::Image
