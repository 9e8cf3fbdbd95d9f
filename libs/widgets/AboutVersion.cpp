/*
 * Builds a fixed-size dialog from strings set at compile time and the library list, and can read
 * its own text back. The constructor gives each label an object name, and Text() finds the labels
 * by those names instead of through stored pointers, so a name changed in one place must be
 * changed in the other.
 */
#include "libs/widgets/AboutVersion.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "libs/widgets/LibraryVersions.h"

namespace Tq::Common {

// Plain char pointers from build macros; each use decodes them as UTF-8, so the macros must expand
// to UTF-8 string literals.
const char* const AboutVersion::programName = LUMORA_PROGRAM_NAME;
const char* const AboutVersion::programVersion = LUMORA_PROGRAM_VERSION;
const char* const AboutVersion::programDescription = LUMORA_PROGRAM_DESCRIPTION;

AboutVersion::AboutVersion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutVersion"));
    setWindowTitle(tr("About %1").arg(QString::fromUtf8(programName)));

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromUtf8(programName), this);
    title->setObjectName(QStringLiteral("lblProgramName"));
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    title->setFont(big);
    layout->addWidget(title);

    auto* version = new QLabel(tr("Version %1").arg(QString::fromUtf8(programVersion)), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    layout->addWidget(version);

    auto* description = new QLabel(QString::fromUtf8(programDescription), this);
    description->setObjectName(QStringLiteral("lblDescription"));
    layout->addWidget(description);

    QStringList lines;
    for (const auto& library : Tq::Image::LibraryVersions()) {
        lines << QStringLiteral("%1 %2").arg(library.name, library.version);
    }
    // Heading and list share one label, so this single item adds several lines to what Text()
    // returns.
    auto* libraries = new QLabel(tr("Libraries:\n") + lines.join(u'\n'), this);
    libraries->setObjectName(QStringLiteral("lblLibraries"));
    libraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(8);
    layout->addWidget(libraries);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Wide enough that the window manager shows the whole title, not "A...": the title's
    // width in the title-bar font, with room for the frame's buttons and icon.
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    // In a vertical layout a strut sets a minimum width. A title 100 pixels wide gives 260, so 320
    // wins; one of 200 gives 360.
    layout->addStrut(std::max(320, titleFont.horizontalAdvance(windowTitle()) + 160));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString AboutVersion::Text() const {
    QStringList parts;
    // The order here is the order of the lines returned; a label that is not found is skipped.
    for (const char* name : {"lblProgramName", "lblVersion", "lblDescription", "lblLibraries"}) {
        if (const auto* label = findChild<QLabel*>(QString::fromLatin1(name))) {
            parts << label->text();
        }
    }
    return parts.join(u'\n');
}

}  // namespace Tq::Common
