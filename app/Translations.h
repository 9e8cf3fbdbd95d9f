#pragma once

#include <QString>

class QCoreApplication;

namespace Tq::Application {

// The window's texts in the user's language: the program's catalogue "lumora_<language>.qm"
// from the translations folder of the data folders (Resources), and Qt's own "qtbase_<language>.qm"
// for the standard dialogs and buttons. The language comes from Tq::Common::MessageLanguage().
struct Translations {
    Translations() = delete;

    // The catalogue's file name under the data folders, e.g. "translations/lumora_ja.qm".
    static QString CatalogueName(const QString& language);
    // Installs the catalogues for `language` ("" or "en": none) into the running application,
    // replacing any installed before; `programFolder` is where the data folders are looked for
    // (empty: the running executable's). False when the program's catalogue was wanted and not
    // found; the texts then stay English.
    static bool Install(const QString& language, const QString& programFolder = {});
    // Install() for the language of the environment.
    static bool InstallForEnvironment();
    // Back to the English texts.
    static void Remove();
};

}  // namespace Tq::Application
