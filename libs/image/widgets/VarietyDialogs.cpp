/*
 * Builds the name filters for the open and save dialogs and carries a save from the choice of a
 * name to the written file. One table of captions, indexed by the values of ImageFileType, drives
 * the filters and the lookup from a path back to a type, so positions and types must stay in step.
 * A save settles the type from the typed extension or else from the chosen filter, protects
 * existing files, and only then writes. Failures are shown through the prompts and end in false.
 */
#include "libs/image/widgets/VarietyDialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/image/widgets/MessageTexts.h"

namespace Tq::Image {

namespace {

// In the order of ImageFileType's values.
constexpr std::array<const char*, 8> filterCaptions = {"JPEG", "PNG",  "GIF",  "TIFF",
                                                       "BMP",  "WebP", "AVIF", "JPEG XL"};

// The usual other extensions of a format, after its own name.
const char* OtherExtensions(ImageFileType type) {
    switch (type) {
        case ImageFileType::jpg:
            return "jpeg jpe";
        case ImageFileType::tif:
            return "tiff";
        default:
            return "";
    }
}

// A window titled "Lumora - photo.jpg" gives "Lumora".
QString CaptionOf(QWidget* parent) {
    // The parent may be a child widget, so the title is taken from its top-level window. A title
    // without the separator comes back whole.
    if (parent != nullptr && !parent->window()->windowTitle().isEmpty()) {
        return parent->window()->windowTitle().section(QStringLiteral(" - "), 0, 0);
    }
    return QStringLiteral("Lumora");
}

QString Patterns(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) {
        // The extensions jpg and jpeg become "*.jpg *.jpeg", the space-separated form that Qt's
        // name filters expect.
        patterns << QStringLiteral("*.") + e;
    }
    return patterns.join(u' ');
}

// Whether two paths name one file (links and spellings resolved by the file system).
bool SameFile(const QString& a, const QString& b) {
    // An empty path stands for no file, so a save without an original never counts as replacing
    // it.
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    // With the error_code overload a missing file does not throw; an error counts as "not the same
    // file".
    std::error_code ec;
    const bool same = std::filesystem::equivalent(QFile::encodeName(a).toStdString(),
                                                  QFile::encodeName(b).toStdString(), ec);
    return !ec && same;
}

}  // namespace

QStringList ExtensionsOf(ImageFileType type) {
    const auto name = ImageFileTypeName(type);
    QStringList extensions{QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))};
    // Skipping empty parts matters: an empty entry would give the pattern "*." and would make
    // FormatOfExtension match a path that has no extension.
    extensions += QString::fromLatin1(OtherExtensions(type)).split(u' ', Qt::SkipEmptyParts);
    return extensions;
}

// The position of a filter equals the value of its type; SaveAsImageFile relies on this when it
// casts the chosen index back.
QStringList SaveFilters() {
    QStringList filters;
    for (std::size_t i = 0; i < filterCaptions.size(); ++i) {
        const auto type = static_cast<ImageFileType>(i);
        filters << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(filterCaptions[i]),
                                                 Patterns(ExtensionsOf(type)));
    }
    return filters;
}

QStringList OpenFilters() {
    QStringList all;
    for (std::size_t i = 0; i < filterCaptions.size(); ++i) {
        all += ExtensionsOf(static_cast<ImageFileType>(i));
    }
    // Phones' HEIF photos and camera raw files are read but never written.
    const QStringList heif{QStringLiteral("heic"), QStringLiteral("heif")};
    all += heif;
    QStringList raw;
    for (const std::string_view extension : Variety::CameraRawExtensions()) {
        raw << QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
    }
    all += raw;
    // The extra filters go after those of SaveFilters, so the leading positions still equal the
    // type values.
    return SaveFilters()
           << QStringLiteral("HEIF (%1)").arg(Patterns(heif))
           << QCoreApplication::translate("Tq::Image", "Camera raw (%1)").arg(Patterns(raw))
           << QCoreApplication::translate("Tq::Image", "All images (%1)").arg(Patterns(all));
}

std::optional<ImageFileType> FormatOfExtension(const QString& path) {
    // Only the part after the last dot counts, in lower case: "a.b.PNG" is looked up as "png".
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (std::size_t i = 0; i < filterCaptions.size(); ++i) {
        const auto type = static_cast<ImageFileType>(i);
        if (ExtensionsOf(type).contains(suffix)) {
            return type;
        }
    }
    return std::nullopt;
}

bool SaveAsImageFile(const std::string& name, const Tq::Raster::Bitmap& bmp, IPrompts& prompts,
                     QWidget* parent, const SaveTarget& target, QString* writtenPath) {
    // Checked before the dialog, so that nobody picks a name for an image that cannot be saved.
    if (bmp.IsNull()) {
        prompts.ShowError(parent, QCoreApplication::translate("Tq::Image", noImageToSaveText),
                          CaptionOf(parent));
        return false;
    }
    const QStringList filters = SaveFilters();
    int chosen = 0;
    QString path = prompts.GetSaveFileName(parent, QString::fromStdString(name), filters, &chosen,
                                           target.startFolder);
    // No path means no file was chosen; this ends quietly, without an error message.
    if (path.isEmpty()) {
        return false;
    }
    // An index outside the list would cast to a value that names no type, so the first filter is
    // used instead.
    if (chosen < 0 || chosen >= static_cast<int>(filters.size())) {
        chosen = 0;
    }
    ImageFileType type = static_cast<ImageFileType>(chosen);
    const auto named = FormatOfExtension(path);
    // A known extension in the name wins over the filter: "a.png" typed under the JPEG filter is
    // written as PNG. With any other ending the type's own extension is appended, not substituted,
    // so "scan.v2" keeps its ".v2".
    if (named) {
        type = *named;
    } else {
        const auto extension = ImageFileTypeName(type);
        path += QLatin1Char('.') +
                QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
        // The user confirmed another name: a file under the completed one was never offered
        // for replacement, so it is left alone.
        if (QFileInfo::exists(path)) {
            prompts.ShowError(parent,
                              QCoreApplication::translate("Tq::Image", alreadyExistsText).arg(path),
                              CaptionOf(parent));
            return false;
        }
    }
    // A completed name that exists was already refused above, so only names typed with a known
    // extension get the question. Its wording differs when the target is the file the image came
    // from.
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
        Variety::SaveAsImageFile(QFile::encodeName(path).toStdString(), type, bmp);
        // Set only after a successful write, and with any extension that was added; callers that
        // don't need the path pass null.
        if (writtenPath != nullptr) {
            *writtenPath = path;
        }
        return true;
    } catch (const Tq::Common::TqException& e) {
        prompts.ShowError(parent, TranslatedMessage(QString::fromStdString(e.what())),
                          CaptionOf(parent));
    } catch (const std::exception& e) {
        // Running out of memory for a large image, say: the user hears of it all the same.
        prompts.ShowError(parent, TranslatedMessage(QString::fromStdString(e.what())),
                          CaptionOf(parent));
    }
    // Reached only after a caught exception, once the user has seen the message.
    return false;
}

}  // namespace Tq::Image
