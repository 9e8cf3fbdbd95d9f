/*
 * Turns the command line into a Request, supplies the help, version and manual texts, and opens
 * the first file named. Parse() knows none of Qt's options and would report -style as unknown, so
 * a list that may hold them has to pass through WithoutQtOptions() first. Neither function acts on
 * what it reads; the caller gets back a value and carries it out.
 */
#include "app/StartUp.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/LumoraViewer.h"
#include "app/Resources.h"
#include "libs/widgets/AboutVersion.h"

namespace Tq::Application {

// args must not include the program name, which would be taken as a file. Help, version and manual
// requests return at once and win even over an earlier mistake: "--bad --help" gives Help, with no
// files.
StartUp::Request StartUp::Parse(const QStringList& args) {
    Request request;
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == QLatin1String("--")) {
            // Only the first "--" is consumed; a second one is a file name.
            options = false;
        } else if (options && (arg == QLatin1String("--help") || arg == QLatin1String("-h"))) {
            return {Action::Help, {}, {}};
        } else if (options && arg == QLatin1String("--version")) {
            return {Action::Version, {}, {}};
        } else if (options && arg == QLatin1String("--list-manuals")) {
            return {Action::ListManuals, {}, {}};
        } else if (options && arg.size() > 1 && arg.startsWith(u'-')) {
            // The first unknown option is the one reported. A lone "-" is too short for this
            // branch and counts as a file.
            if (request.action != Action::Error) {
                request.action = Action::Error;
                request.error =
                    QCoreApplication::translate("Tq::Application::StartUp", "unknown option '%1'")
                        .arg(arg);
            }
        } else {
            request.files.append(arg);
        }
    }
    if (request.action == Action::Error) {
        request.files.clear();
    }
    return request;
}

QStringList StartUp::WithoutQtOptions(const QStringList& args) {
    // QGuiApplication's and QApplication's own options, with one dash or two.
    static const QStringList withValue = {QStringLiteral("platform"),
                                          QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),
                                          QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"),
                                          QStringLiteral("qwindowicon"),
                                          QStringLiteral("qwindowtitle"),
                                          QStringLiteral("session"),
                                          QStringLiteral("style"),
                                          QStringLiteral("stylesheet"),
                                          QStringLiteral("display"),
                                          QStringLiteral("geometry"),
                                          QStringLiteral("title"),
                                          QStringLiteral("icon"),
                                          QStringLiteral("name"),
                                          QStringLiteral("qmljsdebugger")};
    static const QStringList switches = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                         QStringLiteral("nograb"), QStringLiteral("dograb"),
                                         QStringLiteral("sync")};
    QStringList kept;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--")) {
            // "--" itself is kept, so that Parse() still sees where the options end.
            kept += args.mid(i);
            break;
        }
        // An argument without a dash leaves name empty and is kept below as a file.
        QString name = arg.startsWith(QLatin1String("--")) ? arg.mid(2)
                       : arg.startsWith(u'-')              ? arg.mid(1)
                                                           : QString();
        const qsizetype equals = name.indexOf(u'=');
        const bool inlineValue = equals >= 0;
        if (inlineValue) {
            name.truncate(equals);
        }
        if (!name.isEmpty() && withValue.contains(name)) {
            // "-style fusion a.jpg" skips two arguments and keeps a.jpg; "-style=fusion a.jpg"
            // skips one. If the value is missing at the end, the loop simply ends.
            i += inlineValue ? 0 : 1;  // the value goes with it
        } else if (name.isEmpty() || !switches.contains(name) || inlineValue) {
            // A switch written with a value, such as "-sync=1", is kept too, and Parse() then
            // reports it as unknown.
            kept.append(arg);
        }
    }
    return kept;
}

QString StartUp::UsageText() {
    return QCoreApplication::translate(
        "Tq::Application::StartUp",
        "Usage: lumora [OPTION] [FILE...]\n"
        "\n"
        "Opens the Lumora viewer, which enhances the brightness and contrast of a photo.\n"
        "FILE is loaded at start as Load Image File would load it; of several files, the\n"
        "first one.\n"
        "\n"
        "Options:\n"
        "  --help          show this text and exit\n"
        "  --version       show the version and exit\n"
        "  --list-manuals  show where the user manuals are and exit (1 if one is missing)\n"
        "  --              end of options: every later argument is a FILE\n"
        "\n"
        "Qt's own options such as -platform and -style are accepted too.\n"
        "The command-line batch is lumora-batch(1).\n");
}

QString StartUp::VersionText() {
    return QStringLiteral("lumora %1\n")
        .arg(QString::fromUtf8(Tq::Common::AboutVersion::programVersion));
}

bool StartUp::ListManuals(QString& text) {
    bool all = true;
    for (const char* name : {LumoraViewer::enManualFileName, LumoraViewer::jpManualFileName}) {
        const QString path = Resources::Find(QString::fromLatin1(name));
        // Find() returns a path even when the file is missing, so existence is tested again. Both
        // paths are listed either way, and one missing manual makes the result false.
        all = all && QFileInfo(path).isFile();
        text += path + u'\n';
    }
    return all;
}

bool StartUp::OpenFiles(LumoraViewer& viewer, const QStringList& files) {
    // Nothing to open counts as success; false means that LoadBitmap() failed.
    if (files.isEmpty()) {
        return true;
    }
    // Absolute now, as the open dialog gives it, so that nothing later depends on the working
    // folder.
    return viewer.LoadBitmap(QFileInfo(files.front()).absoluteFilePath());
}

}  // namespace Tq::Application
