#include "app/FolderBrowser.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <string>

#include "batch/pipeline/BatchJob.h"

namespace Tq::Application {

namespace {

std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

QStringList FolderBrowser::PhotosOf(const QString& folder) {
    JobRequest request;
    request.inputs = {Native(folder)};
    // Nothing is written; keeping extensions only makes clashes rarer, and a clash is an image
    // all the same.
    request.keepExtension = true;
    JobPlan plan;
    try {
        plan = PlanJob(request);
    } catch (const JobError&) {
        return {};
    }
    QStringList photos;
    for (const JobItem& item : plan.items) {
        if (item.status == ItemStatus::planned || item.status == ItemStatus::clash) {
            photos << QFile::decodeName(QByteArray::fromStdString(item.input));
        }
    }
    return photos;
}

QString FolderBrowser::Step(const QString& from, bool forward) {
    const QFileInfo info(from);
    // Names compared as the listing sorts them: by their bytes.
    const std::string name = Native(info.fileName());
    const QStringList photos = PhotosOf(info.absolutePath());
    if (forward) {
        for (const QString& photo : photos) {
            if (std::filesystem::path(Native(photo)).filename().string() > name) {
                return photo;
            }
        }
    } else {
        for (qsizetype i = photos.size() - 1; i >= 0; --i) {
            if (std::filesystem::path(Native(photos[i])).filename().string() < name) {
                return photos[i];
            }
        }
    }
    return {};
}

}  // namespace Tq::Application
