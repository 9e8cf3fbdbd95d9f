#include "app/BitmapImage.h"

#include <QList>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tq::Application {

using Tq::Raster::PixelFormat;

QImage WrapBitmap(const Tq::Raster::Bitmap& bmp) {
    if (bmp.IsNull()) {
        return {};
    }
    QImage::Format format = QImage::Format_Invalid;
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
            format = QImage::Format_BGR888;
            break;
        case PixelFormat::Format32bppRgb:
            format = QImage::Format_RGB32;
            break;
        case PixelFormat::Format32bppArgb:
            format = QImage::Format_ARGB32;
            break;
        case PixelFormat::Format32bppPArgb:
            format = QImage::Format_ARGB32_Premultiplied;
            break;
        case PixelFormat::Format8bppIndexed:
            format = QImage::Format_Indexed8;
            break;
        default:
            return {};
    }
    // The const-data constructor never writes to the buffer; a QImage operation that would
    // change the pixels copies them first.
    QImage image(bmp.Bits(), bmp.Width(), bmp.Height(), bmp.Stride(), format);
    if (format == QImage::Format_Indexed8) {
        const auto& palette = bmp.Palette();
        QList<QRgb> table(palette.begin(), palette.end());
        // Indexes past the palette show black rather than reading past the table.
        table.resize(256, qRgb(0, 0, 0));
        image.setColorTable(table);
    }
    return image;
}

QSize FitSize(QSize image, QSize box) {
    if (image.isEmpty() || box.isEmpty()) {
        return {};
    }
    // Rounded, not truncated: a 100 x 400 image in a 583-pixel-high box is 146 wide.
    const int64_t iw = image.width();
    const int64_t ih = image.height();
    QSize fit;
    if (iw * box.height() <= int64_t{box.width()} * ih) {
        fit = QSize(static_cast<int>((2 * iw * box.height() + ih) / (2 * ih)), box.height());
    } else {
        fit = QSize(box.width(), static_cast<int>((2 * ih * box.width() + iw) / (2 * iw)));
    }
    return fit.expandedTo(QSize(1, 1));
}

namespace {

// Picks every source pixel at the centre of its cell in a grid of `size`, as premultiplied
// ARGB (or RGB32 for opaque sources). Reads only the sampled rows.
QImage PointSample(const QImage& src, QSize size, bool opaque) {
    QImage out(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width();
    const int sh = src.height();
    std::vector<int> xs(static_cast<std::size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x) {
        xs[static_cast<std::size_t>(x)] =
            static_cast<int>((static_cast<int64_t>(2 * x + 1) * sw) / (2 * size.width()));
    }
    const QList<QRgb> table = src.colorTable();
    const QImage::Format format = src.format();
    for (int y = 0; y < size.height(); ++y) {
        const int sy =
            static_cast<int>((static_cast<int64_t>(2 * y + 1) * sh) / (2 * size.height()));
        const uchar* row = src.constScanLine(sy);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        switch (format) {
            case QImage::Format_BGR888:
                for (int x = 0; x < size.width(); ++x) {
                    const uchar* p = row + 3 * xs[static_cast<std::size_t>(x)];
                    dst[x] = qRgb(p[2], p[1], p[0]);
                }
                break;
            case QImage::Format_RGB32:
                for (int x = 0; x < size.width(); ++x) {
                    dst[x] = reinterpret_cast<const QRgb*>(row)[xs[static_cast<std::size_t>(x)]] |
                             0xff000000u;
                }
                break;
            case QImage::Format_ARGB32:
                for (int x = 0; x < size.width(); ++x) {
                    dst[x] = qPremultiply(
                        reinterpret_cast<const QRgb*>(row)[xs[static_cast<std::size_t>(x)]]);
                }
                break;
            case QImage::Format_ARGB32_Premultiplied:
                for (int x = 0; x < size.width(); ++x) {
                    dst[x] = reinterpret_cast<const QRgb*>(row)[xs[static_cast<std::size_t>(x)]];
                }
                break;
            case QImage::Format_Indexed8:
                for (int x = 0; x < size.width(); ++x) {
                    const uchar index = row[xs[static_cast<std::size_t>(x)]];
                    const QRgb c = index < table.size() ? table[index] : qRgb(0, 0, 0);
                    dst[x] = opaque ? (c | 0xff000000u) : qPremultiply(c);
                }
                break;
            default:
                for (int x = 0; x < size.width(); ++x) {
                    dst[x] = qPremultiply(src.pixel(xs[static_cast<std::size_t>(x)], sy));
                }
                break;
        }
    }
    return out;
}

}  // namespace

QImage FitImage(const QImage& src, QSize box) {
    const QSize target = FitSize(src.size(), box);
    if (target.isEmpty()) {
        return {};
    }
    const bool opaque = !src.hasAlphaChannel();
    const QImage::Format outFormat =
        opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    // Thinning to twice the target keeps the smooth pass's averaging over several samples per
    // output pixel while reading a few per cent of a photo's rows.
    const QSize thinned = (target * 2).boundedTo(src.size());
    QImage base;
    if (thinned.width() * 3 / 2 < src.width() && thinned.height() * 3 / 2 < src.height()) {
        base = PointSample(src, thinned, opaque);
    } else {
        base = src.convertToFormat(outFormat);
    }
    if (base.size() == target) {
        return base;
    }
    return base.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(outFormat);
}

}  // namespace Tq::Application
