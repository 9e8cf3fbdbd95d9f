#pragma once

#include <QString>
#include <QStringList>

namespace Tq::Application {

class LumoraViewer;

// The viewer's command line: `lumora [OPTION] [FILE...]`.
struct StartUp {
    StartUp() = delete;

    enum class Action { Run, Help, Version, ListManuals, Error };
    struct Request {
        Action action = Action::Run;
        QStringList files;  // in the given order; only the first one is loaded
        QString error;      // one line, for Action::Error
    };

    // Parses the arguments after the program name. --help, --version and --list-manuals win
    // wherever they stand before "--", even after an unknown option, so that they also work
    // before Qt has taken out its own options (-platform, -style...). "--" ends the options.
    static Request Parse(const QStringList& args);

    // `args` without the options that QApplication takes out itself (-platform NAME,
    // -style=NAME, -reverse...), so that an unknown option can be refused before Qt starts,
    // which needs a display.
    static QStringList WithoutQtOptions(const QStringList& args);

    static QString UsageText();
    static QString VersionText();
    // One line per manual: its path, found as Help finds it. False when one is missing.
    static bool ListManuals(QString& text);

    // Loads the first of `files` exactly as Load does (error box included). True when there was
    // no file or the file became the current image.
    static bool OpenFiles(LumoraViewer& viewer, const QStringList& files);
};

}  // namespace Tq::Application
