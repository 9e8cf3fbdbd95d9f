#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "app/LumoraViewer.h"
#include "app/StartUp.h"
#include "app/Translations.h"
#include "libs/widgets/QtPrompts.h"

using Tq::Application::StartUp;
using Tq::Application::Translations;

namespace {

QStringList Arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args.append(QFile::decodeName(argv[i]));
    }
    return args;
}

void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
}

}  // namespace

// The viewer's entry. --help, --version and --list-manuals answer before Qt starts, so they need
// no display. Otherwise the first FILE is loaded once the window is up, as Load would load it;
// nothing is saved at exit.
int main(int argc, char** argv) {
    const StartUp::Request early = StartUp::Parse(Arguments(argc, argv));
    switch (early.action) {
        case StartUp::Action::Help: {
            // A core application only to carry the translators: no display is needed.
            QCoreApplication core(argc, argv);
            Translations::InstallForEnvironment();
            Print(stdout, StartUp::UsageText());
            return 0;
        }
        case StartUp::Action::Version:
            Print(stdout, StartUp::VersionText());
            return 0;
        case StartUp::Action::ListManuals: {
            QString text;
            const bool all = StartUp::ListManuals(text);
            Print(stdout, text);
            return all ? 0 : 1;
        }
        case StartUp::Action::Error:
            // Refused here, before QApplication, which aborts without a display; Qt's own
            // options are no error.
            if (StartUp::Parse(StartUp::WithoutQtOptions(Arguments(argc, argv))).action ==
                StartUp::Action::Error) {
                QCoreApplication core(argc, argv);
                Translations::InstallForEnvironment();
                const StartUp::Request own =
                    StartUp::Parse(StartUp::WithoutQtOptions(Arguments(argc, argv)));
                Print(stderr, QCoreApplication::translate("main",
                                                          "lumora: %1\nTry 'lumora --help' "
                                                          "for more information.\n")
                                  .arg(own.error));
                return 2;
            }
            break;
        case StartUp::Action::Run:
            break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    Translations::InstallForEnvironment();
    // Qt has now taken out its own options.
    const StartUp::Request request = StartUp::Parse(QApplication::arguments().mid(1));
    if (request.action == StartUp::Action::Error) {
        Print(stderr, QCoreApplication::translate("main",
                                                  "lumora: %1\nTry 'lumora --help' "
                                                  "for more information.\n")
                          .arg(request.error));
        return 2;
    }

    Tq::Image::QtPrompts prompts;
    Tq::Application::LumoraViewer viewer(prompts);
    viewer.show();
    QTimer::singleShot(0, &viewer,
                       [&viewer, &request] { StartUp::OpenFiles(viewer, request.files); });
    QApplication::exec();
    return 0;
}
