#pragma once

#include <QDialog>
#include <QString>

namespace Tq::Common {

// The About dialog: program name, version and description, and the versions of the libraries
// that read and write images. Shown modally; its result means nothing.
class AboutVersion : public QDialog {
    Q_OBJECT
  public:
    explicit AboutVersion(QWidget* parent = nullptr);

    // The program's version record, taken from the build ("Lumora", "1.0.0.0", "Lumora").
    static const char* const programName;
    static const char* const programVersion;
    static const char* const programDescription;

    // Everything the dialog says, one item a line.
    QString Text() const;
};

}  // namespace Tq::Common
