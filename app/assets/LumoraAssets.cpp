// Build-time tool: draws the window and desktop icons and typesets the user manuals.
//
//   lumora_assets icon OUT.ico
//   lumora_assets icon-png SIZE OUT.png
//   lumora_assets icon-svg OUT.svg
//   lumora_assets manual IN.md OUT.pdf TITLE [FONT-FAMILY]
//
// Runs on Qt's offscreen platform; exits 1 with a message on stderr when it cannot write.

#include <QAbstractTextDocumentLayout>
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
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int Fail(const QString& text) {
    std::fprintf(stderr, "lumora_assets: %s\n", qPrintable(text));
    return 1;
}

// The icon's design, in fractions of its side: a warm sun rising over a night-blue square, cut
// by a bright tone curve that climbs from the dark corner to the light one. DrawIcon (the
// window icon and the hicolor PNGs) and WriteSvg (the scalable icon) both draw from it.
namespace Design {
constexpr QRgb skyTop = qRgb(28, 44, 92);
constexpr QRgb skyBottom = qRgb(8, 12, 28);
constexpr QPointF sunCentre(0.68, 0.34);
constexpr qreal sunRadius = 0.24;
constexpr qreal sunGlowRadius = 0.30;
struct Stop {
    qreal at;
    QRgb colour;
};
constexpr Stop sunStops[] = {
    {0.0, qRgb(255, 244, 170)}, {0.7, qRgb(255, 196, 40)}, {1.0, qRgb(230, 120, 20)}};
// The tone curve: one cubic from start to end.
constexpr QPointF curveStart(0.06, 0.94);
constexpr QPointF curveControl1(0.45, 0.92);
constexpr QPointF curveControl2(0.40, 0.20);
constexpr QPointF curveEnd(0.94, 0.10);
// Dark ground below the curve, so that the curve reads as a tone boundary.
constexpr QRgb groundColour = qRgb(16, 22, 46);
constexpr int groundAlpha = 170;
constexpr QRgb curveColour = qRgb(255, 255, 255);

// Relatively thicker at small sizes, so that the curve survives 16 pixels.
constexpr qreal CurveWidth(int size) {
    return size < 32 ? 1.5 : std::max(2.4, size * 0.04);
}
}  // namespace Design

QImage DrawIcon(int size) {
    using namespace Design;
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;

    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(skyTop));
    sky.setColorAt(1.0, QColor(skyBottom));
    p.fillRect(QRectF(0, 0, s, s), sky);

    QRadialGradient sun(sunCentre * s, s * sunGlowRadius);
    for (const Stop& stop : sunStops) {
        sun.setColorAt(stop.at, QColor(stop.colour));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(sunCentre * s, s * sunRadius, s * sunRadius);

    QPainterPath curve;
    curve.moveTo(curveStart * s);
    curve.cubicTo(curveControl1 * s, curveControl2 * s, curveEnd * s);
    QPainterPath ground = curve;
    ground.lineTo(s, s * curveEnd.y());
    ground.lineTo(s, s);
    ground.lineTo(0, s);
    ground.closeSubpath();
    QColor groundFill(groundColour);
    groundFill.setAlpha(groundAlpha);
    p.setBrush(groundFill);
    p.drawPath(ground);

    QPen pen(QColor(curveColour), CurveWidth(size));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    p.end();
    return image;
}

// The same design as SVG, 256 units a side.
QByteArray DrawSvg() {
    using namespace Design;
    constexpr int size = 256;
    const auto n = [](qreal v) { return QString::number(v * size, 'g', 6); };
    const auto pt = [&n](QPointF q) { return n(q.x()) + u',' + n(q.y()); };
    const auto hex = [](QRgb c) { return QColor(c).name(); };
    QString stops;
    for (const Stop& stop : sunStops) {
        stops += QStringLiteral("      <stop offset=\"%1\" stop-color=\"%2\"/>\n")
                     .arg(stop.at)
                     .arg(hex(stop.colour));
    }
    const QString curve =
        QStringLiteral("M%1 C%2 %3 %4")
            .arg(pt(curveStart), pt(curveControl1), pt(curveControl2), pt(curveEnd));
    QString svg;
    svg += QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
               "viewBox=\"0 0 %1 %1\">\n"
               "  <defs>\n"
               "    <linearGradient id=\"sky\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
               "y1=\"0\" x2=\"0\" y2=\"%1\">\n"
               "      <stop offset=\"0\" stop-color=\"%2\"/>\n"
               "      <stop offset=\"1\" stop-color=\"%3\"/>\n"
               "    </linearGradient>\n")
               .arg(size)
               .arg(hex(skyTop), hex(skyBottom));
    svg += QStringLiteral(
               "    <radialGradient id=\"sun\" gradientUnits=\"userSpaceOnUse\" cx=\"%1\" "
               "cy=\"%2\" r=\"%3\">\n")
               .arg(n(sunCentre.x()), n(sunCentre.y()), n(sunGlowRadius));
    svg += stops;
    svg += QStringLiteral(
               "    </radialGradient>\n"
               "  </defs>\n"
               "  <rect width=\"%1\" height=\"%1\" fill=\"url(#sky)\"/>\n"
               "  <circle cx=\"%2\" cy=\"%3\" r=\"%4\" fill=\"url(#sun)\"/>\n")
               .arg(size)
               .arg(n(sunCentre.x()), n(sunCentre.y()), n(sunRadius));
    svg +=
        QStringLiteral("  <path d=\"%1 L%2,%3 L%2,%2 L0,%2 Z\" fill=\"%4\" fill-opacity=\"%5\"/>\n")
            .arg(curve)
            .arg(size)
            .arg(n(curveEnd.y()))
            .arg(hex(groundColour))
            .arg(QString::number(groundAlpha / 255.0, 'g', 4));
    svg += QStringLiteral(
               "  <path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" "
               "stroke-linecap=\"round\"/>\n"
               "</svg>\n")
               .arg(curve, hex(curveColour))
               .arg(CurveWidth(size));
    return svg.toUtf8();
}

int WriteFile(const QString& out, const QByteArray& data) {
    QSaveFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        return Fail(QStringLiteral("cannot write %1").arg(out));
    }
    return 0;
}

int WritePng(int size, const QString& out) {
    QByteArray data;
    QBuffer buffer(&data);
    if (size < 16 || size > 1024 || !buffer.open(QIODevice::WriteOnly) ||
        !DrawIcon(size).save(&buffer, "PNG")) {
        return Fail(QStringLiteral("cannot draw a %1-pixel icon").arg(size));
    }
    return WriteFile(out, data);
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
    return WriteFile(out, file);
}

// Pages of `document` laid out at its page size, and the share of the last one in use.
struct Pages {
    int count = 0;
    double lastFill = 0;
};

Pages Paginate(const QTextDocument& document) {
    const double pageHeight = document.pageSize().height();
    const double height = document.documentLayout()->documentSize().height();
    Pages pages;
    pages.count = std::max(1, static_cast<int>(std::ceil(height / pageHeight)));
    // The root frame's bottom margin sits below the text on the last page.
    const double used = height - document.rootFrame()->frameFormat().bottomMargin() -
                        (pages.count - 1) * pageHeight;
    pages.lastFill = used / pageHeight;
    return pages;
}

// The tables whose rows cross a page boundary, or whose header row ends a page apart from the
// rows it heads. Qt splits a row between pages when a cell runs over the bottom, which tears
// a message from its meaning.
std::vector<QTextTable*> TablesWithSplitRows(QTextDocument& document) {
    const double pageHeight = document.pageSize().height();
    auto* layout = document.documentLayout();
    std::vector<QTextTable*> split;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextTable* table = QTextCursor(block).currentTable();
        if (table == nullptr || std::find(split.begin(), split.end(), table) != split.end() ||
            table->cellAt(block.position()).row() < 0) {
            continue;
        }
        const int row = table->cellAt(block.position()).row();
        double top = 1e300;
        double bottom = -1e300;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            for (QTextBlock b = cell.firstCursorPosition().block();
                 b.isValid() && b.position() <= cell.lastCursorPosition().position();
                 b = b.next()) {
                const QRectF r = layout->blockBoundingRect(b);
                top = std::min(top, r.top());
                bottom = std::max(bottom, r.bottom());
            }
        }
        const double firstPage = std::floor(top / pageHeight);
        if (firstPage != std::floor((bottom - 1) / pageHeight)) {
            split.push_back(table);
        } else if (row == 0 && table->rows() > 1) {
            const QRectF next =
                layout->blockBoundingRect(table->cellAt(1, 0).firstCursorPosition().block());
            if (std::floor(next.top() / pageHeight) != firstPage) {
                split.push_back(table);
            }
        }
    }
    return split;
}

// Starts the section that holds `table` on a new page: its heading (the nearest heading
// before the table) goes with it.
void BreakBefore(QTextDocument& document, QTextTable* table) {
    QTextBlock block = document.findBlock(table->firstPosition()).previous();
    while (block.isValid() && block.blockFormat().headingLevel() == 0) {
        block = block.previous();
    }
    if (!block.isValid()) {
        return;
    }
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

int WriteManual(const QString& in, const QString& out, const QString& title,
                const QString& family) {
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("cannot read %1").arg(in));
    }
    const QString text = QString::fromUtf8(source.readAll());
    if (!family.isEmpty() && !QFontDatabase::families().contains(family)) {
        return Fail(QStringLiteral("font family %1 is not installed").arg(family));
    }

    const QString temporary = out + QStringLiteral(".part");
    {
        QPdfWriter writer(temporary);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Lumora"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
        writer.setResolution(300);
        const QRectF page = writer.pageLayout().paintRectPixels(writer.resolution());

        // The document is laid out for the page here and printed page by page, so that the
        // pagination checked below is the one printed. A last page with a few lines on it is
        // avoided by a slightly smaller type, down to 9.5 points.
        std::unique_ptr<QTextDocument> document;
        for (double points = 10.5; points >= 9.5; points -= 0.25) {
            document = std::make_unique<QTextDocument>();
            document->documentLayout()->setPaintDevice(&writer);
            QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
            font.setPointSizeF(points);
            document->setDefaultFont(font);
            document->setDefaultStyleSheet(
                QStringLiteral("h1 { font-size: 20pt; } h2 { font-size: 14pt; margin-top: 14px; } "
                               "code { font-family: monospace; }"));
            document->setMarkdown(text);
            document->setMetaInformation(QTextDocument::DocumentTitle, title);
            document->setPageSize(page.size());
            for (int pass = 0; pass < 4; ++pass) {
                const auto split = TablesWithSplitRows(*document);
                if (split.empty()) {
                    break;
                }
                for (QTextTable* table : split) {
                    BreakBefore(*document, table);
                }
            }
            const Pages pages = Paginate(*document);
            std::fprintf(stderr, "lumora_assets: %s at %.2f pt: %d pages, last %.0f %% full\n",
                         qPrintable(out), points, pages.count, 100 * pages.lastFill);
            if (pages.count == 1 || pages.lastFill >= 0.2) {
                break;
            }
        }
        if (!TablesWithSplitRows(*document).empty()) {
            return Fail(QStringLiteral("a table row of %1 is split between pages").arg(in));
        }

        QPainter painter(&writer);
        const Pages pages = Paginate(*document);
        for (int i = 0; i < pages.count; ++i) {
            if (i > 0) {
                writer.newPage();
            }
            painter.save();
            painter.translate(0, -i * page.height());
            document->drawContents(&painter,
                                   QRectF(0, i * page.height(), page.width(), page.height()));
            painter.restore();
        }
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
    if (args.size() == 4 && args[1] == QLatin1String("icon-png")) {
        return WritePng(args[2].toInt(), args[3]);
    }
    if (args.size() == 3 && args[1] == QLatin1String("icon-svg")) {
        return WriteFile(args[2], DrawSvg());
    }
    if ((args.size() == 5 || args.size() == 6) && args[1] == QLatin1String("manual")) {
        return WriteManual(args[2], args[3], args[4], args.size() == 6 ? args[5] : QString());
    }
    return Fail(
        QStringLiteral("usage: lumora_assets icon OUT.ico | icon-png SIZE OUT.png | icon-svg "
                       "OUT.svg | manual IN.md OUT.pdf TITLE [FONT-FAMILY]"));
}
