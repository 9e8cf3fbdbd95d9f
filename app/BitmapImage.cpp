/*
 * Turns bitmaps into QImages for display and makes the scaled, cropped and colour-converted copies
 * of them. WrapBitmap gives a view that shares the bitmap's bytes; the other functions take such a
 * view or any other QImage. PointSample, DisplayCopy and HalveImage read their source through
 * ReadRow, which brings each supported format to one 32-bit layout, premultiplied when the source
 * has alpha. FitImage joins FitSize, an optional thinning by PointSample and Qt's smooth scaling.
 * EmbeddedColorSpace and ToDisplaySpace work as a pair: an invalid colour space from the first
 * makes the second return its image as it is.
 */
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
            // The 24-bit pixels lie in memory as blue, green, red, which is Qt's BGR888 and not
            // RGB888.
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
        // The colour table is copied into the QImage, unlike the pixels, which stay in the bitmap.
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
    // 64-bit sides keep the products below from overflowing int with large images.
    const int64_t ih = image.height();
    QSize fit;
    // Compares the proportions by cross-multiplying, without fractions. A 4000 x 3000 image in an
    // 800 x 800 box gives 3,200,000 against 2,400,000, so the width is the tight side and the
    // result is 800 x 600.
    if (iw * box.height() <= int64_t{box.width()} * ih) {
        fit = QSize(static_cast<int>((2 * iw * box.height() + ih) / (2 * ih)), box.height());
    } else {
        fit = QSize(box.width(), static_cast<int>((2 * ih * box.width() + iw) / (2 * iw)));
    }
    // A very long, thin image could round to zero on its short side: 10000 x 10 in a 100 x 100 box
    // gives 100 x 0, raised here to 100 x 1.
    return fit.expandedTo(QSize(1, 1));
}

namespace {

// Reads `count` pixels of row `y` of `src` (column xs[i], or i without xs) as premultiplied
// ARGB, or RGB32 for opaque sources.
void ReadRow(const QImage& src, int y, const int* xs, int count, bool opaque,
             const QList<QRgb>& table, QRgb* dst) {
    // constScanLine does not detach, so reading a wrapped bitmap copies none of its pixels.
    const uchar* row = src.constScanLine(y);
    const auto at = [xs](int i) { return xs != nullptr ? xs[i] : i; };
    const auto* words = reinterpret_cast<const QRgb*>(row);
    switch (src.format()) {
        case QImage::Format_BGR888:
            for (int i = 0; i < count; ++i) {
                const uchar* p = row + 3 * at(i);
                dst[i] = qRgb(p[2], p[1], p[0]);
            }
            break;
        case QImage::Format_RGB32:
            for (int i = 0; i < count; ++i) {
                // The fourth byte of an RGB32 pixel carries no alpha and may hold anything in the
                // source, so it is set to 255 here.
                dst[i] = words[at(i)] | 0xff000000u;
            }
            break;
        case QImage::Format_ARGB32:
            for (int i = 0; i < count; ++i) {
                dst[i] = qPremultiply(words[at(i)]);
            }
            break;
        case QImage::Format_ARGB32_Premultiplied:
            for (int i = 0; i < count; ++i) {
                dst[i] = words[at(i)];
            }
            break;
        case QImage::Format_Indexed8:
            for (int i = 0; i < count; ++i) {
                const uchar index = row[at(i)];
                const QRgb c = index < table.size() ? table[index] : qRgb(0, 0, 0);
                dst[i] = opaque ? (c | 0xff000000u) : qPremultiply(c);
            }
            break;
        default:
            // Other formats take the slower way through QImage::pixel, one call for each pixel.
            for (int i = 0; i < count; ++i) {
                dst[i] = qPremultiply(src.pixel(at(i), y));
            }
            break;
    }
}

// Picks every source pixel at the centre of its cell in a grid of `size`. Reads only the
// sampled rows. Kept beside QImage::scaled(..., Qt::FastTransformation), which does the same
// job, because it is much faster here: bench_viewer's "thinning" line measures both on a
// 40-megapixel 24-bit photo (about 0.12 of Qt's time).
QImage PointSample(const QImage& src, QSize size, bool opaque) {
    QImage out(size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width();
    const int sh = src.height();
    std::vector<int> xs(static_cast<std::size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x) {
        // (2x + 1) / 2 is the centre of output column x, scaled to the source. With 10 source
        // columns and 4 output columns this picks 1, 3, 6 and 8. As 2x + 1 stays below twice the
        // output width, the index stays below sw.
        xs[static_cast<std::size_t>(x)] =
            static_cast<int>((static_cast<int64_t>(2 * x + 1) * sw) / (2 * size.width()));
    }
    // Fetched once for the whole image rather than for each row.
    const QList<QRgb> table = src.colorTable();
    for (int y = 0; y < size.height(); ++y) {
        const int sy =
            static_cast<int>((static_cast<int64_t>(2 * y + 1) * sh) / (2 * size.height()));
        ReadRow(src, sy, xs.data(), size.width(), opaque, table,
                reinterpret_cast<QRgb*>(out.scanLine(y)));
    }
    return out;
}

// Must agree with the `opaque` flag given to ReadRow; both follow from hasAlphaChannel, so the
// pixels written fit the format of the output.
QImage::Format DisplayFormat(const QImage& src) {
    return src.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

}  // namespace

QImage PointSampled(const QImage& src, QSize size) {
    return PointSample(src, size, !src.hasAlphaChannel());
}

QColorSpace EmbeddedColorSpace(const Tq::Raster::Bitmap& bmp) {
    const auto& metadata = bmp.Metadata();
    if (!metadata || metadata->icc.empty()) {
        return {};
    }
    const QColorSpace space =
        QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(metadata->icc.data()),
                                               static_cast<qsizetype>(metadata->icc.size())));
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) {
        return {};
    }
    return space;
}

QImage ToDisplaySpace(QImage image, const QColorSpace& space) {
    if (!space.isValid() || image.isNull()) {
        return image;
    }
    // This only labels the pixels with their space, and the conversion below reads that label as
    // its starting point. `image` is held by value, so the caller's image keeps its own label.
    image.setColorSpace(space);
    return image.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
}

QImage DisplayCopy(const QImage& src, QRect rect) {
    // Clipping can make the result smaller than asked: a rect at x = -10 and 50 wide gives 40
    // columns, starting at column 0 of the source.
    rect &= src.rect();
    if (rect.isEmpty()) {
        return {};
    }
    const bool opaque = !src.hasAlphaChannel();
    QImage out(rect.size(), DisplayFormat(src));
    std::vector<int> xs(static_cast<std::size_t>(rect.width()));
    for (int x = 0; x < rect.width(); ++x) {
        // ReadRow addresses columns from the left edge of the source, so the rect's offset goes
        // into the column list.
        xs[static_cast<std::size_t>(x)] = rect.x() + x;
    }
    const QList<QRgb> table = src.colorTable();
    for (int y = 0; y < rect.height(); ++y) {
        ReadRow(src, rect.y() + y, xs.data(), rect.width(), opaque, table,
                reinterpret_cast<QRgb*>(out.scanLine(y)));
    }
    return out;
}

QImage HalveImage(const QImage& src) {
    if (src.isNull()) {
        return {};
    }
    const bool opaque = !src.hasAlphaChannel();
    const int w = (src.width() + 1) / 2;
    const int h = (src.height() + 1) / 2;
    QImage out(w, h, DisplayFormat(src));
    const QList<QRgb> table = src.colorTable();
    // Room for an even number of columns: a source 5 wide gives w = 3 and buffers of 6, whose last
    // place is filled by repeating column 4.
    std::vector<QRgb> top(static_cast<std::size_t>(2 * w));
    std::vector<QRgb> bottom(static_cast<std::size_t>(2 * w));
    const int sw = src.width();
    for (int y = 0; y < h; ++y) {
        ReadRow(src, 2 * y, nullptr, sw, opaque, table, top.data());
        // With an odd height the last row is paired with itself, so it is not read past the end.
        ReadRow(src, std::min(2 * y + 1, src.height() - 1), nullptr, sw, opaque, table,
                bottom.data());
        if (sw % 2 != 0) {  // an odd last column counts twice
            top[static_cast<std::size_t>(sw)] = top[static_cast<std::size_t>(sw - 1)];
            bottom[static_cast<std::size_t>(sw)] = bottom[static_cast<std::size_t>(sw - 1)];
        }
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb a = top[static_cast<std::size_t>(2 * x)];
            const QRgb b = top[static_cast<std::size_t>(2 * x + 1)];
            const QRgb c = bottom[static_cast<std::size_t>(2 * x)];
            const QRgb d = bottom[static_cast<std::size_t>(2 * x + 1)];
            // Each 8-bit channel summed in its own 10-bit field, then rounded.
            uint32_t result = 0;
            // Four channels add up to at most 1020, and (1020 + 2) / 4 is 255, so no result spills
            // into the next channel and opaque pixels stay opaque. Averaging premultiplied values
            // also keeps the colour of transparent pixels from bleeding into their neighbours.
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t sum = ((a >> shift) & 0xffu) + ((b >> shift) & 0xffu) +
                                     ((c >> shift) & 0xffu) + ((d >> shift) & 0xffu);
                result |= ((sum + 2) / 4) << shift;
            }
            dst[x] = result;
        }
    }
    return out;
}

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
    // Thinning pays only when the source is more than about three times the target in both
    // directions. For a target 1000 wide, thinned is 2000 and the test compares 3000: a source
    // 6000 wide passes, one 2800 wide is converted whole.
    if (thinned.width() * 3 / 2 < src.width() && thinned.height() * 3 / 2 < src.height()) {
        base = PointSample(src, thinned, opaque);
    } else {
        base = src.convertToFormat(outFormat);
    }
    if (base.size() == target) {
        return base;
    }
    // The proportions were settled by FitSize, so Qt must hit the target exactly. The final
    // conversion holds the promised format whichever one the smooth scaling returns.
    return base.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(outFormat);
}

}  // namespace Tq::Application
