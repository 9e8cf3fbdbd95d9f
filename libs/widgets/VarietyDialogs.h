#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "libs/image/Formats.h"
#include "libs/raster/Bitmap.h"
#include "libs/widgets/Prompts.h"

class QWidget;

namespace Tq::Image {

// Where the interactive save starts, and the photo it must not replace without a plain warning.
struct SaveTarget {
    QString startFolder;   // the folder the dialog starts in; empty: where the dialog decides
    QString originalPath;  // the loaded photo; empty when there is none
    // The format the dialog proposes; none: the first (JPEG).
    std::optional<ImageFileType> proposedType;
    // The quality of lossy formats, offered in the dialog and written; the dialog's choice is
    // left here. Null: 92, not offered.
    int* jpegQuality = nullptr;
};

// The format a save proposes for a photo loaded from `loadedPath`: its own format where it is
// written and holds the photo's depth (`deep`: more than 8 bits per channel), TIFF for a camera
// raw file or a deep photo whose format does not hold it, JPEG otherwise.
ImageFileType ProposedSaveType(const QString& loadedPath, bool deep);

// The interactive save of the viewer (the name-and-image form of Variety::SaveAsImageFile).
// Asks for a path through prompts.GetSaveFileName, proposing `name` and offering the written
// formats in ImageFileType order (SaveFilters); cancelling does nothing. A chosen file that
// exists is replaced only after a Yes to prompts.AskYesNo: replaceText, or replaceOriginalText
// when it is target.originalPath itself (the same file by identity, whatever the path's
// spelling). The format is the one that the typed extension names (any extension of a written
// format in kFormats, in any letter case); a name without such an extension gets the extension
// of the chosen format, unless a file of that completed name exists, which is then left alone
// with a message (the user never confirmed replacing it). The image is written through
// Variety's path-and-format save (atomic). Nothing escapes: a failure, or an empty image, is
// shown to the user with prompts.ShowError,
// captioned with the title of parent's window up to its " - " (or "Lumora" without a parent). True
// when the image was written; then *writtenPath (when given) is the file written.
bool SaveAsImageFile(const std::string& name, const Tq::Raster::Bitmap& bmp, IPrompts& prompts,
                     QWidget* parent, const SaveTarget& target = {},
                     QString* writtenPath = nullptr);

// The extensions of one format, the one it is written with first: "jpg jpeg jpe", "tif tiff".
QStringList ExtensionsOf(ImageFileType type);

// The save dialog's filters, one per ImageFileType in its order, each matching all extensions
// of its format: "JPEG (*.jpg *.jpeg *.jpe)", "PNG (*.png)", ..., "TIFF (*.tif *.tiff)", ...
QStringList SaveFilters();

// The open dialog's filters: the formats as in SaveFilters (JPEG first, chosen at first), then
// the formats only read ("HEIF (...)", "Camera raw (...)"), then "All images (...)" with every
// format's extensions.
QStringList OpenFilters();

// The format named by the extension of `path` (see above), if any.
std::optional<ImageFileType> FormatOfExtension(const QString& path);

// The text shown when the extension added to a confirmed name would replace a file that the user
// was never asked about; %1 is the completed path.
inline constexpr const char* alreadyExistsText = QT_TRANSLATE_NOOP(
    "Tq::Image",
    "\"%1\" already exists. Save again and choose it with its extension to replace it.");

// The question before an existing file is replaced; %1 is its path.
inline constexpr const char* replaceText =
    QT_TRANSLATE_NOOP("Tq::Image", "\"%1\" already exists.\nDo you want to replace it?");

// The question when the file chosen is the loaded photo itself; %1 is its path.
inline constexpr const char* replaceOriginalText = QT_TRANSLATE_NOOP(
    "Tq::Image",
    "\"%1\" is the original photo that you loaded.\nSaving here replaces the original photo with "
    "the enhanced copy, and the original cannot be brought back.\nDo you want to replace the "
    "original photo?");

// The text shown when there is nothing to save.
inline constexpr const char* noImageToSaveText = QT_TRANSLATE_NOOP(
    "Tq::Image",
    "There is no enhanced image to save. Run Lumora, Gamma Correction or Mixed first.");

}  // namespace Tq::Image
