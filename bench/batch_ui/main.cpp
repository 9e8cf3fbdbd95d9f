// Throughput per file of the window's batch against lumora-batch --jobs 1, side by side.
//
//   bench_batch_ui [--files N] [--rounds R] [--megapixels M] [--cli PROGRAM]
//
// Writes one synthetic photo of M megapixels (default 12) as a JPEG, copies it N times (default
// 10) into an input folder, then alternates R rounds (default 3) of: the setup dialog's run
// button (folders picked through canned prompts, the progress dialog's real modal loop,
// offscreen), and lumora-batch --jobs 1 --quiet over the same folder (from this program's
// folder, or PROGRAM, e.g. a wrapper that runs it at the worker's raised priority), the order
// alternating. Both write JPEG at quality 92 with the same default settings.
// Prints the median wall and CPU seconds per file of each and their ratios.

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/BatchConfig.h"
#include "batch/BatchFolders.h"
#include "batch/MultiLoadAndSave.h"
#include "bench/support/BenchPrompts.h"
#include "bench/support/SyntheticPhoto.h"
#include "libs/image/Variety.h"

namespace {

namespace fs = std::filesystem;
using Tq::Application::MakeBatchConfig;
using Tq::Application::MultiLoadAndSave;

// Wall and CPU seconds (user + system, all threads) of one run.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Clear(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directory(folder);
}

// One batch through the setup dialog's run button.
Cost RunDialog(const fs::path& in, const fs::path& out) {
    auto config = MakeBatchConfig({});
    Tq::Bench::BenchPrompts prompts;
    prompts.folders = {Tq::Application::FromNativePath(in.string()),
                       Tq::Application::FromNativePath(out.string())};
    MultiLoadAndSave dialog(config, prompts);
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("btnFrom"))->click();
    dialog.findChild<QPushButton*>(QStringLiteral("btnTo"))->click();
    auto* run = dialog.findChild<QPushButton*>(QStringLiteral("btnSaveMultiImageFile"));
    const double cpu = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    run->click();  // returns when the progress dialog has closed at the last count
    const Cost cost{static_cast<double>(timer.nsecsElapsed()) / 1e9, CpuSeconds(RUSAGE_SELF) - cpu};
    if (prompts.errors > 0) {
        std::exit(1);  // a run that showed an error box measured nothing
    }
    return cost;
}

Cost RunCommandLine(const QString& program, const fs::path& in, const fs::path& out) {
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program,
                  {QStringLiteral("--from"), QString::fromStdString(in.string()),
                   QStringLiteral("--to"), QString::fromStdString(out.string()),
                   QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--quiet")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_batch_ui: %s failed\n", qPrintable(program));
        std::exit(1);
    }
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

size_t CountFiles(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int files = 10;
    int rounds = 3;
    double megapixels = 12.0;
    QString cli = QApplication::applicationDirPath() + QStringLiteral("/lumora-batch");
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files")) {
            files = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--megapixels")) {
            megapixels = std::max(0.1, args[i + 1].toDouble());
        } else if (args[i] == QLatin1String("--cli")) {
            cli = args[i + 1];
        }
    }

    QTemporaryDir work;
    const fs::path root(work.path().toStdString());
    const fs::path in = root / "in";
    const fs::path outDialog = root / "out-dialog";
    const fs::path outCli = root / "out-cli";
    fs::create_directory(in);
    const auto width = static_cast<int32_t>(std::lround(std::sqrt(megapixels * 1e6 * 4.0 / 3.0)));
    const auto height = static_cast<int32_t>(std::lround(width * 3.0 / 4.0));
    const fs::path first = in / "photo00.jpg";
    Tq::Image::Variety::SaveAsImageFile(first.string(), Tq::Image::ImageFileType::jpg,
                                        Tq::Bench::SyntheticPhoto(width, height));
    for (int i = 1; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%02d.jpg", i);
        fs::copy_file(first, in / name);
    }
    std::printf("bench_batch_ui: %d copies of a %dx%d JPEG (%.1f MB), %d rounds\n", files, width,
                height, static_cast<double>(fs::file_size(first)) / 1e6, rounds);

    std::vector<double> dialogWall, dialogCpu, cliWall, cliCpu;
    for (int r = 0; r < rounds; ++r) {
        Clear(outDialog);
        Clear(outCli);
        // Alternate which goes first, so that neither always finds the caches warmer.
        Cost d;
        Cost c;
        if (r % 2 == 0) {
            d = RunDialog(in, outDialog);
            c = RunCommandLine(cli, in, outCli);
        } else {
            c = RunCommandLine(cli, in, outCli);
            d = RunDialog(in, outDialog);
        }
        if (CountFiles(outDialog) != static_cast<size_t>(files) ||
            CountFiles(outCli) != static_cast<size_t>(files)) {
            std::fprintf(stderr, "bench_batch_ui: not every file was written\n");
            return 1;
        }
        dialogWall.push_back(d.wall / files);
        dialogCpu.push_back(d.cpu / files);
        cliWall.push_back(c.wall / files);
        cliCpu.push_back(c.cpu / files);
        std::printf(
            "  round %d: dialog %.3f s/file (cpu %.3f), lumora-batch --jobs 1 %.3f s/file "
            "(cpu %.3f)\n",
            r + 1, dialogWall.back(), dialogCpu.back(), cliWall.back(), cliCpu.back());
    }
    // Wall time is what the user waits for; CPU time is the steadier figure on a busy machine.
    const double dw = Median(dialogWall);
    const double cw = Median(cliWall);
    const double dc = Median(dialogCpu);
    const double cc = Median(cliCpu);
    std::printf("median wall: dialog %.3f s/file, lumora-batch --jobs 1 %.3f s/file, ratio %.3f\n",
                dw, cw, dw / cw);
    std::printf("median cpu:  dialog %.3f s/file, lumora-batch --jobs 1 %.3f s/file, ratio %.3f\n",
                dc, cc, dc / cc);
    std::printf("target: ratio <= 1.10\n");
    return 0;
}
