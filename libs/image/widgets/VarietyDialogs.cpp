#include "libs/image/widgets/VarietyDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <array>
#include <exception>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image {

namespace {

// In the order of ImageFileType's values.
constexpr std::array<const char*, 8> filterCaptions = {"JPEG", "PNG",  "GIF",  "TIFF",
                                                       "BMP",  "WebP", "AVIF", "JPEG XL"};

QString CaptionOf(QWidget* parent) {
    if (parent != nullptr && !parent->window()->windowTitle().isEmpty()) {
        return parent->window()->windowTitle();
    }
    return QStringLiteral("Lumora");
}

}  // namespace

QStringList SaveFilters() {
    QStringList filters;
    for (std::size_t i = 0; i < filterCaptions.size(); ++i) {
        const auto type = static_cast<ImageFileType>(i);
        filters << QStringLiteral("%1 (*.%2)")
                       .arg(QString::fromLatin1(filterCaptions[i]),
                            QString::fromLatin1(
                                ImageFileTypeName(type).data(),
                                static_cast<qsizetype>(ImageFileTypeName(type).size())));
    }
    return filters;
}

std::optional<ImageFileType> FormatOfExtension(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpeg")) {
        return ImageFileType::jpg;
    }
    if (suffix == QLatin1String("tiff")) {
        return ImageFileType::tif;
    }
    return ImageFileTypeFromName(suffix.toStdString());
}

void SaveAsImageFile(const std::string& name, const Tq::Raster::Bitmap& bmp, IPrompts& prompts,
                     QWidget* parent) {
    if (bmp.IsNull()) {
        prompts.ShowError(parent, QString::fromUtf8(noImageToSaveText), CaptionOf(parent));
        return;
    }
    const QStringList filters = SaveFilters();
    int chosen = 0;
    QString path = prompts.GetSaveFileName(parent, QString::fromStdString(name), filters, &chosen);
    if (path.isEmpty()) {
        return;
    }
    if (chosen < 0 || chosen >= static_cast<int>(filters.size())) {
        chosen = 0;
    }
    ImageFileType type = static_cast<ImageFileType>(chosen);
    if (const auto named = FormatOfExtension(path)) {
        type = *named;
    } else {
        const auto extension = ImageFileTypeName(type);
        path += QLatin1Char('.') +
                QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
        // The user confirmed another name: a file under the completed one was never offered
        // for replacement, so it is left alone.
        if (QFileInfo::exists(path)) {
            prompts.ShowError(parent, QString::fromUtf8(alreadyExistsText).arg(path),
                              CaptionOf(parent));
            return;
        }
    }
    try {
        Variety::SaveAsImageFile(QFile::encodeName(path).toStdString(), type, bmp);
    } catch (const Tq::Common::TqException& e) {
        prompts.ShowError(parent, QString::fromStdString(e.what()), CaptionOf(parent));
    } catch (const std::exception& e) {
        // Running out of memory for a large image, say: the user hears of it all the same.
        prompts.ShowError(parent, QString::fromStdString(e.what()), CaptionOf(parent));
    }
}

}  // namespace Tq::Image
