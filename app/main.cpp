#include <QApplication>

#include "app/LumoraViewer.h"
#include "libs/image/widgets/QtPrompts.h"

// The viewer's entry: command-line arguments are ignored (Qt takes only its own platform
// options from them), nothing is saved at exit, and the result is always 0.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    Tq::Image::QtPrompts prompts;
    Tq::Application::LumoraViewer viewer(prompts);
    viewer.show();
    QApplication::exec();
    return 0;
}
