// bench_viewer [--rounds N] [--photo PATH] [--live-only]
//
// Drives the real window on Qt's offscreen platform with a 7728 x 5152 (40-megapixel) JPEG (written
// once into a temporary folder unless --photo names one) and compares, side by side in one run:
//   load:    a drop on the picture area until the picture has been painted, against
//            Variety::LoadImageFile plus the analysis (intensity image, histogram, AutoGamma);
//   execute: an Exec. click until the picture has been painted, against the engine's method.
//   thinning: the fitted picture's point sampling against QImage::scaled(FastTransformation).
// Then one live-preview update of the adjust panel (a new strength, the picture recomputed from
// the small copy) for a 24-megapixel photo shown at 1600 x 1000, against 16 ms.
// Each pair is timed alternately, N rounds (default 7); medians and their ratios are printed.
// --live-only times the live preview alone, on a 24-megapixel picture made in memory.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/BitmapImage.h"
#include "app/LiveAdjust.h"
#include "app/LumoraViewer.h"
#include "app/PictureBox.h"
#include "batch/SaveImageProgress.h"
#include "bench/support/BenchPrompts.h"
#include "bench/support/SyntheticPhoto.h"
#include "libs/image/Variety.h"

namespace {

using Tq::Application::LumoraViewer;
using Tq::Application::PictureBox;
using Tq::Application::Range;
using Tq::Application::SaveImageProgress;
using Tq::Raster::Bitmap;

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    const char* name;
    std::function<void()> reference;
    std::function<void()> window;
    double target;
};

// The live preview: the small copy is made once per photo; each update is a curve over it.
// True when every update met its target.
bool LivePreview(const Bitmap& image, double gamma, Range gammaLimits, int rounds) {
    bool allMet = true;
    using Tq::Application::Enhancement;
    using Tq::Application::LiveAdjust;
    using Tq::Application::LumoraMethodType;
    auto photo24 = std::make_shared<const Bitmap>(Tq::Application::FitWithin(image, 6000, 4000));
    Range range24;
    auto histogram24 =
        SaveImageProgress::MakeHistogram(SaveImageProgress::MakeIntensityImage(*photo24, range24));
    LiveAdjust live;
    live.SetPhoto(photo24, histogram24);
    Enhancement recipe;
    recipe.target = range24;
    const double copyMade = Seconds([&] { (void)live.Preview(recipe, 1600, 1000); });
    std::printf("live preview: %d x %d photo, small copy %d x %d made once in %.1f ms\n",
                photo24->Width(), photo24->Height(), live.SmallCopy()->Width(),
                live.SmallCopy()->Height(), copyMade * 1e3);
    for (const auto method :
         {LumoraMethodType::lumora, LumoraMethodType::mixed, LumoraMethodType::local}) {
        recipe.method = method;
        recipe.gamma = gamma;
        recipe.gammaLimits = gammaLimits;
        recipe.shape.contrastLimit = method == LumoraMethodType::local ? 3.0 : 0.0;
        std::vector<double> updates;
        for (int r = 0; r < std::max(rounds, 11); ++r) {
            recipe.shape.strength = 0.3 + 0.05 * (r % 10);
            updates.push_back(Seconds([&] { (void)live.Preview(recipe, 1600, 1000); }));
        }
        const bool met = Median(updates) <= 0.016;
        allMet = allMet && met;
        std::printf(
            "%-55s %8.1f ms (target <= 16 ms) %s\n",
            (std::string("live preview update, method ") + std::to_string(static_cast<int>(method)))
                .c_str(),
            Median(updates) * 1e3, met ? "met" : "MISSED");
    }
    return allMet;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int rounds = 7;
    std::string photo;
    bool liveOnly = false;
    for (int i = 1; i < argc; ++i) {
        liveOnly = liveOnly || std::string(argv[i]) == "--live-only";
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--photo") {
            photo = argv[i + 1];
        }
    }
    QApplication app(argc, argv);
    if (liveOnly) {
        // A 24-megapixel picture made in memory, without the window and the JPEG.
        const Bitmap image = Tq::Bench::SyntheticPhoto(6000, 4000);
        Range range;
        const auto intensity = SaveImageProgress::MakeIntensityImage(image, range);
        Range gammaLimits;
        const double gamma = SaveImageProgress::AutoGamma(
            intensity, SaveImageProgress::MakeHistogram(intensity), gammaLimits);
        return LivePreview(image, gamma, gammaLimits, rounds) ? 0 : 1;
    }

    QTemporaryDir dir;
    if (photo.empty()) {
        photo = dir.filePath(QStringLiteral("photo-40mp.jpg")).toStdString();
        std::fprintf(stderr, "writing a 7728 x 5152 JPEG ...\n");
        Tq::Image::Variety::SaveAsImageFile(photo, Tq::Image::ImageFileType::jpg,
                                            Tq::Bench::SyntheticPhoto(7728, 5152));
    }

    Tq::Bench::BenchPrompts prompts;
    LumoraViewer viewer(prompts);
    viewer.show();
    QApplication::processEvents();
    auto* picture = viewer.findChild<PictureBox*>(QStringLiteral("picImage"));
    auto* manual = viewer.findChild<QRadioButton*>(QStringLiteral("rdoManualRange"));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(photo))});
    auto drop = [&] {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &enter);
        QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &dropEvent);
    };
    // Until the picture has been painted once: the scaled picture is made in the paint.
    auto painted = [&] {
        const int before = picture->ScaleCount();
        picture->repaint();
        if (picture->ScaleCount() == before) {
            std::fprintf(stderr, "the picture was not painted\n");
            std::exit(2);
        }
    };
    auto loadAndAnalyse = [&] {
        const Bitmap bmp = Tq::Image::Variety::LoadImageFile(photo);
        Range range;
        const auto intensity = SaveImageProgress::MakeIntensityImage(bmp, range);
        const auto histogram = SaveImageProgress::MakeHistogram(intensity);
        Range gammaLimits;
        SaveImageProgress::AutoGamma(intensity, histogram, gammaLimits);
    };

    // The engine's inputs, as the window holds them after a load.
    const Bitmap image = Tq::Image::Variety::LoadImageFile(photo);
    Range intensityRange;
    const auto intensity = SaveImageProgress::MakeIntensityImage(image, intensityRange);
    const auto histogram = SaveImageProgress::MakeHistogram(intensity);
    Range gammaLimits;
    const double gamma = SaveImageProgress::AutoGamma(intensity, histogram, gammaLimits);

    drop();
    painted();
    manual->click();  // limits as shown: the same for both sides of each pair
    const Range limits(intensityRange.Lower(), intensityRange.Upper());
    auto click = [&](const char* name) {
        viewer.findChild<QPushButton*>(QString::fromLatin1(name))->click();
        painted();
    };

    // Thinning to twice the fitted size, as the fitted picture is made.
    const QImage view = Tq::Application::WrapBitmap(image);
    const QSize thinned = Tq::Application::FitSize(view.size(), picture->size()) * 2;
    // A shoot folder: the photo twice, among sidecars and other files that the step passes over
    // (the text files are opened to be sniffed).
    const QString shoot = dir.filePath(QStringLiteral("shoot"));
    QDir().mkpath(shoot);
    const QString first = shoot + QStringLiteral("/IMG_0001.jpg");
    const QString second = shoot + QStringLiteral("/IMG_0002.jpg");
    QFile::copy(QString::fromStdString(photo), first);
    QFile::copy(QString::fromStdString(photo), second);
    for (int i = 0; i < 500; ++i) {
        QFile other(shoot +
                    (i % 2 == 0 ? QStringLiteral("/IMG_%1.jpg.xmp") : QStringLiteral("/IMG_%1.txt"))
                        .arg(i + 3, 4, 10, QLatin1Char('0')));
        other.open(QIODevice::WriteOnly);
        other.write("<x:xmpmeta/>");
    }
    bool atFirst = viewer.LoadBitmap(first);
    auto* next = viewer.findChild<QAction*>(QStringLiteral("itmNextPhoto"));
    auto* previous = viewer.findChild<QAction*>(QStringLiteral("itmPreviousPhoto"));
    auto* clipping = viewer.findChild<QAction*>(QStringLiteral("itmShowClipping"));

    const Pair pairs[] = {
        {"next photo (500 other files beside): key to picture vs load",
         [&] {
             viewer.LoadBitmap(atFirst ? second : first);
             painted();
             atFirst = !atFirst;
         },
         [&] {
             (atFirst ? next : previous)->trigger();
             painted();
             atFirst = !atFirst;
         },
         1.1},
        {"load with clipping shown vs without",
         [&] {
             drop();
             painted();
         },
         [&] {
             clipping->setChecked(true);
             drop();
             painted();
             clipping->setChecked(false);
         },
         1.3},
        {"thinning: point sampling vs QImage::scaled(Fast)",
         [&] { (void)view.scaled(thinned, Qt::IgnoreAspectRatio, Qt::FastTransformation); },
         [&] { (void)Tq::Application::PointSampled(view, thinned); }, 1.0},
        {"load: drop to picture vs decode + analysis", loadAndAnalyse,
         [&] {
             drop();
             painted();
         },
         1.3},
        {"execute Lumora: click to picture vs method",
         [&] { (void)SaveImageProgress::Lumora(image, histogram, limits); },
         [&] { click("btnLumora"); }, 1.2},
        {"execute Gamma Correction: click to picture vs method",
         [&] { (void)SaveImageProgress::GammaCorrection(image, gamma, gammaLimits); },
         [&] { click("btnGammaCorrection"); }, 1.2},
        {"execute Mixed: click to picture vs method",
         [&] { (void)SaveImageProgress::Mixed(image, histogram, limits, gamma, gammaLimits); },
         [&] { click("btnMixed"); }, 1.2},
    };

    std::printf("photo: %s, %d x %d, %d rounds, medians\n", photo.c_str(), image.Width(),
                image.Height(), rounds);
    bool allMet = true;
    for (const Pair& pair : pairs) {
        std::vector<double> reference;
        std::vector<double> window;
        pair.window();  // warm up both sides
        pair.reference();
        for (int r = 0; r < rounds; ++r) {
            reference.push_back(Seconds(pair.reference));
            window.push_back(Seconds(pair.window));
        }
        const double ratio = Median(window) / Median(reference);
        const bool met = ratio <= pair.target;
        allMet = allMet && met;
        std::printf("%-55s %8.1f ms vs %8.1f ms  ratio %.3f (target <= %.1f) %s\n", pair.name,
                    Median(window) * 1e3, Median(reference) * 1e3, ratio, pair.target,
                    met ? "met" : "MISSED");
    }
    allMet = LivePreview(image, gamma, gammaLimits, rounds) && allMet;
    return prompts.errors == 0 && allMet ? 0 : 1;
}
