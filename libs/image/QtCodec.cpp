// TIFF and BMP through Qt's image readers and writers. The reader works on the bytes of the
// file already opened and checked (never on the path again), with the format fixed by the magic
// number, and the size read from the header is checked before any pixel is decoded.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "libs/image/Codecs.h"
#include "libs/image/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// Qt refuses images above 128 MB by default; ours are checked against the byte budget instead
// (CheckImageSize), and Qt's own image of them may take 8 bytes per pixel (16-bit RGBA).
constexpr int kQtAllocationLimitMb = 2048;

const char* QtFormatName(FileKind kind) {
    switch (kind) {
        case FileKind::gif:
            return "gif";
        case FileKind::tiff:
            return "tiff";
        case FileKind::bmp:
            return "bmp";
        default:
            return "";
    }
}

const char* DisplayName(FileKind kind) {
    switch (kind) {
        case FileKind::gif:
            return "GIF";
        case FileKind::tiff:
            return "TIFF";
        case FileKind::bmp:
            return "BMP";
        default:
            return "image";
    }
}

void CopyRows(const QImage& image, Bitmap& bmp, std::size_t rowBytes) {
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        std::memcpy(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(), image.constScanLine(y),
                    rowBytes);
    }
}

bool IsGreyTable(const QList<QRgb>& table) {
    for (QRgb c : table) {
        if (qAlpha(c) != 255 || qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) {
            return false;
        }
    }
    return true;
}

// The image in the pixel formats of the load policy; at most one conversion copy besides the
// Bitmap itself.
Bitmap ToBitmap(const std::string& path, QImage image) {
    const auto w = static_cast<int32_t>(image.width());
    const auto h = static_cast<int32_t>(image.height());
    const QImage::Format format = image.format();
    const bool indexed = format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                         format == QImage::Format_Indexed8;
    if (indexed && IsGreyTable(image.colorTable())) {
        const QList<QRgb> table = image.colorTable();
        if (format != QImage::Format_Indexed8) {
            image = image.convertToFormat(QImage::Format_Indexed8, table);
        }
        uint8_t levels[256] = {};  // an index past the table shows black
        for (qsizetype i = 0; i < table.size() && i < 256; ++i) {
            levels[i] = static_cast<uint8_t>(qRed(table[i]));
        }
        Bitmap bmp = NewBitmap(path, w, h, PixelFormat::Format8bppIndexed);
        for (int32_t y = 0; y < h; ++y) {
            const uchar* in = image.constScanLine(y);
            uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
            for (int32_t x = 0; x < w; ++x) {
                out[x] = levels[in[x]];
            }
        }
        return bmp;
    }
    if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16) {
        if (format == QImage::Format_Grayscale16) {
            image.convertTo(QImage::Format_Grayscale8);
        }
        Bitmap bmp = NewBitmap(path, w, h, PixelFormat::Format8bppIndexed);
        CopyRows(image, bmp, static_cast<std::size_t>(w));
        return bmp;
    }
    if (image.hasAlphaChannel()) {
        // Format_ARGB32 is straight alpha, stored blue, green, red, alpha: our layout.
        if (format != QImage::Format_ARGB32) {
            image.convertTo(QImage::Format_ARGB32);
        }
        Bitmap bmp = NewBitmap(path, w, h, PixelFormat::Format32bppArgb);
        CopyRows(image, bmp, static_cast<std::size_t>(w) * 4);
        return bmp;
    }
    if (format != QImage::Format_BGR888) {
        image.convertTo(QImage::Format_BGR888);
    }
    Bitmap bmp = NewBitmap(path, w, h, PixelFormat::Format24bppRgb);
    CopyRows(image, bmp, static_cast<std::size_t>(w) * 3);
    return bmp;
}

uint32_t Le32(ByteView data, std::size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

// What a BMP header says about the pixel rows: their size and where they start.
struct BmpLayout {
    int64_t width = 0;
    int64_t height = 0;
    int64_t pixelsAt = 0;
    int64_t rowBytes = 0;
    bool fixedSize = false;  // uncompressed rows, whose total size the header fixes
};

std::optional<BmpLayout> ReadBmpLayout(ByteView data) {
    if (data.size() < 26) {
        return std::nullopt;
    }
    BmpLayout layout;
    layout.pixelsAt = Le32(data, 10);
    const uint32_t headerSize = Le32(data, 14);
    uint32_t bits = 0, compression = 0;
    if (headerSize == 12) {  // OS/2 core header: 16-bit sizes, never compressed
        layout.width = data[18] | data[19] << 8;
        layout.height = data[20] | data[21] << 8;
        bits = static_cast<uint32_t>(data[24] | data[25] << 8);
    } else if (headerSize >= 40 && data.size() >= 34) {
        layout.width = static_cast<int32_t>(Le32(data, 18));
        layout.height = static_cast<int32_t>(Le32(data, 22));
        bits = static_cast<uint32_t>(data[28] | data[29] << 8);
        compression = Le32(data, 30);
    } else {
        return std::nullopt;  // an unknown header: Qt decides
    }
    layout.height = layout.height < 0 ? -layout.height : layout.height;  // top-down rows
    // Run-length and embedded JPEG/PNG data have no fixed size.
    layout.fixedSize = (compression == 0 || compression == 3 || compression == 6) && bits > 0 &&
                       bits <= 64 && layout.width > 0;
    if (layout.fixedSize) {
        layout.rowBytes = (layout.width * bits + 31) / 32 * 4;
    }
    return layout;
}

// The header's size is checked before Qt sees the file, and a file too short for the rows that
// the header promises is refused: Qt would decode it without complaint, leaving the missing rows
// black.
void CheckBmp(const std::string& path, ByteView data) {
    const std::optional<BmpLayout> layout = ReadBmpLayout(data);
    if (!layout) {
        return;
    }
    CheckImageSize(path, layout->width, layout->height);
    // Both factors are below 2^31 after the size check: the product fits.
    if (layout->fixedSize &&
        static_cast<int64_t>(data.size()) < layout->pixelsAt + layout->rowBytes * layout->height) {
        ThrowRead(path, "the file is truncated");
    }
}

void RaiseAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kQtAllocationLimitMb); });
}

}  // namespace

Bitmap DecodeWithQt(const InputFile& file, FileKind kind, ByteView data) {
    RaiseAllocationLimit();
    // The bytes stay ours: Qt reads them in place.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly)) {
        ThrowRead(file.Path(), "the file could not be opened for decoding");
    }
    if (kind == FileKind::bmp) {
        CheckBmp(file.Path(), data);
    }
    QImageReader reader(&device, QtFormatName(kind));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        ThrowRead(file.Path(), std::string("the ") + DisplayName(kind) +
                                   " data is damaged or of a kind that is not supported");
    }
    const QSize size = reader.size();
    if (!size.isValid()) {
        ThrowRead(file.Path(), std::string("the ") + DisplayName(kind) + " header is damaged");
    }
    CheckImageSize(file.Path(), size.width(), size.height());

    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        ThrowRead(file.Path(), std::string("the ") + DisplayName(kind) + " data is damaged (" +
                                   reader.errorString().toStdString() + ")");
    }
    Bitmap bmp = ToBitmap(file.Path(), std::move(image));
    ImageMetadata metadata;
    if (kind == FileKind::tiff) {
        metadata = ReadTiffMetadata(data);
    }
    // Qt has already turned the pixels by the file's orientation (setAutoTransform).
    AttachMetadata(bmp, std::move(metadata), false);
    return bmp;
}

namespace {

// The image for Qt's writers: wrapped without copying where Qt has the layout, converted into
// `storage` where alpha must go (BMP) or be made straight.
QImage WrapForWriting(const Bitmap& bmp, FileKind kind, QImage& storage) {
    const int w = bmp.Width();
    const int h = bmp.Height();
    const uchar* bits = bmp.Bits();
    const qsizetype stride = bmp.Stride();
    if (IsGreyImage(bmp)) {
        const std::vector<uint8_t> levels = GreyLevels(bmp.Palette());
        if (IsIdentityLevels(levels)) {
            return QImage(bits, w, h, stride, QImage::Format_Grayscale8);
        }
        storage = QImage(w, h, QImage::Format_Grayscale8);
        for (int32_t y = 0; y < h; ++y) {
            RowToGrey(bmp, y, levels, storage.scanLine(y));
        }
        return storage;
    }
    const bool alpha = MayHaveAlpha(bmp);
    if (kind == FileKind::tiff && alpha) {
        if (bmp.Format() == PixelFormat::Format32bppArgb) {
            return QImage(bits, w, h, stride, QImage::Format_ARGB32);
        }
        storage = QImage(w, h, QImage::Format_ARGB32);
        for (int32_t y = 0; y < h; ++y) {
            RowToBgra(bmp, y, storage.scanLine(y));
        }
        return storage;
    }
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
            return QImage(bits, w, h, stride, QImage::Format_BGR888);
        case PixelFormat::Format32bppRgb:
            return QImage(bits, w, h, stride, QImage::Format_RGB32);
        default:
            break;
    }
    storage = QImage(w, h, QImage::Format_BGR888);
    for (int32_t y = 0; y < h; ++y) {
        RowToBgrOnWhite(bmp, y, storage.scanLine(y));
    }
    return storage;
}

}  // namespace

void EncodeWithQt(OutputFile& out, const Bitmap& bmp, FileKind kind,
                  const OutgoingMetadata& metadata) {
    QImage storage;
    const QImage image = WrapForWriting(bmp, kind, storage);
    if (image.isNull()) {
        ThrowWrite(out.Path(), "there is not enough memory to encode it");
    }
    QByteArray encoded;
    {
        QBuffer device(&encoded);
        device.open(QIODevice::WriteOnly);
        QImageWriter writer(&device, QtFormatName(kind));
        if (!writer.write(image)) {
            ThrowWrite(out.Path(), std::string("the ") + DisplayName(kind) + " encoder failed (" +
                                       writer.errorString().toStdString() + ")");
        }
    }
    const ByteView file(reinterpret_cast<const uint8_t*>(encoded.constData()),
                        static_cast<std::size_t>(encoded.size()));
    if (kind == FileKind::tiff && !metadata.Empty()) {
        const Bytes withMetadata = AddTiffMetadata(out.Path(), file, metadata);
        encoded.clear();
        out.Write(withMetadata.data(), withMetadata.size());
        return;
    }
    out.Write(file.data(), file.size());
}

}  // namespace Tq::Image::Detail
