/*
 * Loads the translation catalogues for one language and registers them with the running
 * application. Two translators live in function-local statics, one for the program's texts and one
 * for Qt's; Install() empties both through Remove() before it loads anything.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "app/Resources.h"
#include "libs/common/MessageLanguage.h"

namespace Tq::Application {

namespace {

// Installed for the application's lifetime; Install() replaces them.
std::unique_ptr<QTranslator>& Program() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator>& QtOwn() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

QString Translations::CatalogueName(const QString& language) {
    return QStringLiteral("translations/lumora_%1.qm").arg(language);
}

void Translations::Remove() {
    for (auto* t : {&Program(), &QtOwn()}) {
        if (*t) {
            // The application holds a bare pointer to the translator, so it is unregistered before
            // reset() deletes it.
            QCoreApplication::removeTranslator(t->get());
            t->reset();
        }
    }
}

bool Translations::Install(const QString& language, const QString& programFolder) {
    // Runs before anything can fail, so a failed load leaves English texts and not the previous
    // language.
    Remove();
    // English is the source language: nothing to load.
    if (language.isEmpty() || language == QLatin1String("en")) {
        return true;
    }
    const QString path = programFolder.isEmpty()
                             ? Resources::Find(CatalogueName(language))
                             : Resources::Find(CatalogueName(language), programFolder);
    auto program = std::make_unique<QTranslator>();
    // load() also tries shortened names when the exact one does not exist; the isFile() test rules
    // that out.
    if (!QFileInfo(path).isFile() || !program->load(path)) {
        return false;
    }
    QCoreApplication::installTranslator(program.get());
    Program() = std::move(program);
    // Qt's own texts only with the program's, so that a window is never half translated.
    auto own = std::make_unique<QTranslator>();
    // A failure here is tolerated: the result is still true.
    if (own->load(QStringLiteral("qtbase_") + language,
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(own.get());
        QtOwn() = std::move(own);
    }
    return true;
}

bool Translations::InstallForEnvironment() {
    return Install(QString::fromStdString(Tq::Common::MessageLanguage()));
}

}  // namespace Tq::Application
