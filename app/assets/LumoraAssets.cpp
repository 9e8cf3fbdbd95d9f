// Build-time tool: draws the window icon and typesets the user manuals.
//
//   lumora_assets icon OUT.ico
//   lumora_assets manual IN.md OUT.pdf TITLE [FONT-FAMILY]
//
// Runs on Qt's offscreen platform; exits 1 with a message on stderr when it cannot write.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRadialGradient>
#include <QSaveFile>
#include <QTextDocument>
#include <QtEndian>
#include <cstdio>

namespace {

int Fail(const QString& text) {
    std::fprintf(stderr, "lumora_assets: %s\n", qPrintable(text));
    return 1;
}

// The icon: a warm sun rising over a night-blue square, cut by a bright tone curve that
// climbs from the dark corner to the light one.
QImage DrawIcon(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;

    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(28, 44, 92));
    sky.setColorAt(1.0, QColor(8, 12, 28));
    p.fillRect(QRectF(0, 0, s, s), sky);

    QRadialGradient sun(QPointF(s * 0.68, s * 0.34), s * 0.30);
    sun.setColorAt(0.0, QColor(255, 244, 170));
    sun.setColorAt(0.7, QColor(255, 196, 40));
    sun.setColorAt(1.0, QColor(230, 120, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(s * 0.68, s * 0.34), s * 0.24, s * 0.24);

    // Dark ground below the curve, so that the curve reads as a tone boundary.
    QPainterPath curve;
    curve.moveTo(s * 0.06, s * 0.94);
    curve.cubicTo(QPointF(s * 0.45, s * 0.92), QPointF(s * 0.40, s * 0.20),
                  QPointF(s * 0.94, s * 0.10));
    QPainterPath ground = curve;
    ground.lineTo(s, s * 0.10);
    ground.lineTo(s, s);
    ground.lineTo(0, s);
    ground.closeSubpath();
    p.setBrush(QColor(16, 22, 46, 170));
    p.drawPath(ground);

    QPen pen(QColor(255, 255, 255), size >= 32 ? 2.4 : 1.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    p.end();
    return image;
}

void PutLe16(QByteArray& b, quint16 v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void PutLe32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// One icon entry: BITMAPINFOHEADER (height doubled for the mask), 24-bit rows bottom-up, then
// an all-opaque 1-bit AND mask. Rows padded to 4 bytes.
QByteArray IconImage(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const int xorStride = (w * 3 + 3) / 4 * 4;
    const int andStride = (w + 31) / 32 * 4;
    QByteArray b;
    PutLe32(b, 40);
    PutLe32(b, static_cast<quint32>(w));
    PutLe32(b, static_cast<quint32>(2 * h));
    PutLe16(b, 1);
    PutLe16(b, 24);
    PutLe32(b, 0);
    PutLe32(b, static_cast<quint32>((xorStride + andStride) * h));
    PutLe32(b, 0);
    PutLe32(b, 0);
    PutLe32(b, 0);
    PutLe32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<char>(qBlue(px[x]));
            row[3 * x + 1] = static_cast<char>(qGreen(px[x]));
            row[3 * x + 2] = static_cast<char>(qRed(px[x]));
        }
        b.append(row);
    }
    b.append(QByteArray(andStride * h, '\0'));
    return b;
}

int WriteIcon(const QString& out) {
    const QImage images[] = {DrawIcon(32), DrawIcon(16)};
    QByteArray file;
    PutLe16(file, 0);
    PutLe16(file, 1);
    PutLe16(file, 2);
    QByteArray data;
    quint32 offset = 6 + 16 * 2;
    for (const QImage& image : images) {
        const QByteArray entry = IconImage(image);
        file.append(static_cast<char>(image.width()));
        file.append(static_cast<char>(image.height()));
        file.append('\0');
        file.append('\0');
        PutLe16(file, 1);
        PutLe16(file, 24);
        PutLe32(file, static_cast<quint32>(entry.size()));
        PutLe32(file, offset);
        offset += static_cast<quint32>(entry.size());
        data.append(entry);
    }
    file.append(data);
    QSaveFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size() || !f.commit()) {
        return Fail(QStringLiteral("cannot write %1").arg(out));
    }
    return 0;
}

int WriteManual(const QString& in, const QString& out, const QString& title,
                const QString& family) {
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot read %1").arg(in));
    }
    const QString text = QString::fromUtf8(source.readAll());

    QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
    font.setPointSizeF(10.5);
    if (!family.isEmpty() && !QFontDatabase::families().contains(family)) {
        return Fail(QStringLiteral("font family %1 is not installed").arg(family));
    }

    QTextDocument document;
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(
        QStringLiteral("h1 { font-size: 20pt; } h2 { font-size: 14pt; margin-top: 14px; } "
                       "code { font-family: monospace; }"));
    document.setMarkdown(text);
    document.setMetaInformation(QTextDocument::DocumentTitle, title);

    const QString temporary = out + QStringLiteral(".part");
    {
        QPdfWriter writer(temporary);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Lumora"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        writer.setResolution(300);
        document.print(&writer);
    }
    QFile::remove(out);
    if (!QFile::rename(temporary, out)) {
        QFile::remove(temporary);
        return Fail(QStringLiteral("cannot write %1").arg(out));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("icon")) {
        return WriteIcon(args[2]);
    }
    if ((args.size() == 5 || args.size() == 6) && args[1] == QLatin1String("manual")) {
        return WriteManual(args[2], args[3], args[4], args.size() == 6 ? args[5] : QString());
    }
    return Fail(
        QStringLiteral("usage: lumora_assets icon OUT.ico | manual IN.md OUT.pdf TITLE "
                       "[FONT-FAMILY]"));
}
