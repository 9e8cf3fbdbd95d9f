/*
 * Compares the text of the About dialog with the sources behind it: the program's version record,
 * the image library list, the running Qt and the table of libraries opened at run time.
 */
#include <gtest/gtest.h>

#include <QString>

#include "libs/widgets/AboutVersion.h"
#include "libs/widgets/LibraryVersions.h"
#include "lumora/RuntimeLibraries.h"

namespace {

using Tq::Common::AboutVersion;

TEST(AboutVersion, ShowsTheProgramsVersionRecord) {
    AboutVersion about;
    const QString text = about.Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Lumora\nVersion 1.0.0.0\nLumora\n")))
        << text.toStdString();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Lumora"));
}

TEST(AboutVersion, NamesEveryImageLibraryWithAVersion) {
    const QString text = AboutVersion().Text();
    const auto libraries = Tq::Image::LibraryVersions();
    ASSERT_GE(libraries.size(), 4u);
    for (const auto& library : libraries) {
        EXPECT_FALSE(library.version.isEmpty()) << library.name.toStdString();
        // Name and version must stand side by side with one space between them, so a version shown
        // next to another library's name does not pass.
        EXPECT_TRUE(text.contains(library.name + QLatin1Char(' ') + library.version))
            << library.name.toStdString();
    }
    // qVersion() reports the Qt loaded at run time, which can differ from the one compiled
    // against.
    EXPECT_TRUE(text.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
    for (const char* name : {"libjpeg", "giflib", "Exiv2", "zlib", "libdeflate"}) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name;
    }
    // Those opened at run time too, from the list that gives the package its Depends.
    for (const auto& library : Tq::Image::kRuntimeLibraries) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(library.aboutName) + QLatin1Char(' ')))
            << library.soname;
    }
}

}  // namespace
