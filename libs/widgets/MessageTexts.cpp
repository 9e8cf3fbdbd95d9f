#include "libs/widgets/MessageTexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <iterator>

namespace Tq::Image {

namespace {

constexpr const char* context = "Messages";

// The coded texts of config/EnhanceConfig.h (Msg), kept equal by a test.
constexpr const char* codedTexts[] = {
    QT_TRANSLATE_NOOP("Messages", "0:The image's size is too small."),
    QT_TRANSLATE_NOOP("Messages", "1:The image does not have a supported pixel format."),
    QT_TRANSLATE_NOOP("Messages", "2:Failed to load the image file:"),
    QT_TRANSLATE_NOOP("Messages", "3:Failed to make the intensity image:"),
    QT_TRANSLATE_NOOP("Messages", "4:Failed to save as an image file:"),
    QT_TRANSLATE_NOOP("Messages", "5:The brightness is constant."),
    QT_TRANSLATE_NOOP("Messages", "6:Failed to apply the enhance curve:"),
    QT_TRANSLATE_NOOP("Messages", "7:Same folder is selected. Select different folder."),
    QT_TRANSLATE_NOOP("Messages", "8:Failed to get the files in \"from\" folder"),
    QT_TRANSLATE_NOOP("Messages", "Not enough memory for this image."),
};

// The reasons that people meet most; rarer ones (a damaged WebP animation, say) stay English.
constexpr const char* reasons[] = {
    QT_TRANSLATE_NOOP("Messages", "no such file or folder"),
    QT_TRANSLATE_NOOP("Messages", "a part of the path is not a folder"),
    QT_TRANSLATE_NOOP("Messages", "permission denied"),
    QT_TRANSLATE_NOOP("Messages", "the path is too long"),
    QT_TRANSLATE_NOOP("Messages", "the disk is full"),
    QT_TRANSLATE_NOOP("Messages", "the file system is read-only"),
    QT_TRANSLATE_NOOP("Messages", "it is a folder"),
    QT_TRANSLATE_NOOP("Messages", "it is not a regular file"),
    QT_TRANSLATE_NOOP("Messages",
                      "it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera "
                      "raw image"),
    QT_TRANSLATE_NOOP("Messages", "the file is empty"),
    QT_TRANSLATE_NOOP("Messages", "the file is truncated"),
    QT_TRANSLATE_NOOP("Messages", "the image has no pixels"),
    QT_TRANSLATE_NOOP("Messages", "there is not enough memory to decode it"),
    QT_TRANSLATE_NOOP("Messages", "there is not enough memory to encode it"),
    QT_TRANSLATE_NOOP("Messages", "its folder does not exist"),
    QT_TRANSLATE_NOOP("Messages", "a folder of that name exists"),
};

QString Translate(const char* english) {
    return QCoreApplication::translate(context, english);
}

// The batch runner's whole reasons, some with one name (%1) in them.
constexpr const char* runnerReasons[] = {
    QT_TRANSLATE_NOOP("Messages", "not enough memory for this image"),
    QT_TRANSLATE_NOOP("Messages", "same output as '%1', which is written instead"),
    QT_TRANSLATE_NOOP("Messages", "same output as '%1'"),
};

QString TranslatedRunnerReason(const QString& text) {
    for (const char* r : runnerReasons) {
        const QString english = QString::fromUtf8(r);
        const qsizetype slot = english.indexOf(QLatin1String("%1"));
        if (slot < 0) {
            if (text == english) {
                return Translate(r);
            }
            continue;
        }
        const QString head = english.left(slot);
        const QString tail = english.mid(slot + 2);
        if (text.size() >= head.size() + tail.size() && text.startsWith(head) &&
            text.endsWith(tail)) {
            return Translate(r).arg(text.mid(head.size(), text.size() - head.size() - tail.size()));
        }
    }
    return {};
}

QString TranslatedReason(const QString& reason) {
    for (const char* r : reasons) {
        if (reason == QLatin1String(r)) {
            return Translate(r);
        }
    }
    return reason;
}

}  // namespace

QString TranslatedReasonAbout(const QString& text, const QString& path) {
    for (const QString& verb : {QStringLiteral("read"), QStringLiteral("write")}) {
        const QString head = QStringLiteral("Cannot ") + verb + QStringLiteral(" \"") + path +
                             QStringLiteral("\": ");
        if (!path.isEmpty() && text.startsWith(head) && text.endsWith(u'.')) {
            return TranslatedReason(text.mid(head.size(), text.size() - head.size() - 1));
        }
    }
    return {};
}

QString TranslatedMessage(const QString& text) {
    if (QString reason = TranslatedRunnerReason(text); !reason.isEmpty()) {
        return reason;
    }
    QString out = text;
    for (const char* coded : codedTexts) {
        const QString english = QString::fromUtf8(coded);
        if (out.contains(english)) {
            out.replace(english, Translate(coded));
        }
    }
    // The image library's frames; the name is matched greedily, since a name may hold "\": ".
    static const QRegularExpression frame(QStringLiteral("Cannot (read|write) \"(.*)\": (.*)\\.$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = frame.match(out);
    if (m.hasMatch()) {
        const QString format =
            m.captured(1) == QLatin1String("read")
                ? Translate(QT_TRANSLATE_NOOP("Messages", "Cannot read \"%1\": %2."))
                : Translate(QT_TRANSLATE_NOOP("Messages", "Cannot write \"%1\": %2."));
        out.replace(m.capturedStart(), m.capturedLength(),
                    format.arg(m.captured(2), TranslatedReason(m.captured(3))));
    }
    return out;
}

}  // namespace Tq::Image
