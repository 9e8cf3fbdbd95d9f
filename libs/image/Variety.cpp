#include "libs/image/Variety.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "libs/common/General.h"
#include "libs/common/TqException.h"
#include "libs/image/Codecs.h"
#include "libs/image/ImageFiles.h"
#include "libs/image/MetadataBlocks.h"
#include "libs/image/PixelOps.h"

namespace Tq::Image {

using Tq::Common::TqException;
using namespace Tq::Image::Detail;

namespace {

constexpr std::string_view kUnknownFormatReason =
    "it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF or JPEG XL image";

// Formats that hold no colour profile: their pixels are converted to sRGB instead.
bool HoldsNoProfile(ImageFileType type) {
    return type == ImageFileType::gif || type == ImageFileType::bmp;
}

}  // namespace

Bitmap Variety::LoadImageFile(const std::string& path) {
    try {
        InputFile file(path);
        uint8_t head[16] = {};
        const std::size_t got = file.Peek(head, sizeof head);
        const FileKind kind = SniffFileKind(head, got);
        switch (kind) {
            case FileKind::jpeg:
                return DecodeJpeg(file);
            case FileKind::unknown:
                ThrowRead(path, kUnknownFormatReason);
            default:
                break;
        }
        std::size_t bytes = 0;
        const Tq::Raster::PixelBuffer data = file.ReadAll(bytes);
        const ByteView view(data.data(), bytes);
        switch (kind) {
            case FileKind::png:
                return DecodePng(file, view);
            case FileKind::gif:
                return DecodeGif(file, view);
            case FileKind::tiff:
                return DecodeTiff(file, view);
            case FileKind::bmp:
                return DecodeBmp(file, view);
            case FileKind::webp:
                return DecodeWebp(file, view);
            case FileKind::heif:
                return DecodeHeif(file, view);
            case FileKind::jxl:
                return DecodeJxl(file, view);
            default:
                break;
        }
        ThrowRead(path, kUnknownFormatReason);
    } catch (const TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowRead(path, "there is not enough memory to decode it");
    } catch (const std::exception& error) {
        ThrowRead(path, error.what());
    }
}

namespace {

// The metadata that a file of `type` gets from `bmp`: what the format can hold, EXIF with the
// orientation set to normal, and an ICC profile only if it describes the pixels written.
OutgoingMetadata Outgoing(const Bitmap& bmp, ImageFileType type) {
    OutgoingMetadata out;
    const auto& metadata = bmp.Metadata();
    if (!metadata || HoldsNoProfile(type)) {
        return out;
    }
    if (!metadata->exif.empty()) {
        out.exif = UprightExif(metadata->exif, bmp.Width(), bmp.Height(), false);
    }
    out.xmp = metadata->xmp;
    out.iptc = metadata->iptc;
    if (IccFits(metadata->icc, IsGreyImage(bmp))) {
        out.icc = metadata->icc;
    }
    return out;
}

}  // namespace

void Variety::SaveAsImageFile(const std::string& path, ImageFileType type, const Bitmap& bmp,
                              const SaveOptions& options) {
    const auto value = static_cast<int32_t>(type);
    if (!Tq::Common::General::IsEnumMember<ImageFileType>(value)) {
        ThrowWrite(path, "the file type " + std::to_string(value) + " is unknown");
    }
    if (bmp.IsNull()) {
        ThrowWrite(path, "the image is empty");
    }
    if (!IsWritableFormat(bmp.Format())) {
        ThrowWrite(path, "the image's pixel format cannot be written");
    }
    const bool lossy = type == ImageFileType::jpg || type == ImageFileType::webp ||
                       type == ImageFileType::avif || type == ImageFileType::jxl;
    if (lossy && (options.jpegQuality < 1 || options.jpegQuality > 100)) {
        ThrowWrite(path,
                   std::string(type == ImageFileType::jpg ? "the JPEG quality " : "the quality ") +
                       std::to_string(options.jpegQuality) + " is outside 1 to 100");
    }
    try {
        const OutgoingMetadata metadata = Outgoing(bmp, type);
        // Without its profile a wide-gamut image would show washed out: it goes as sRGB.
        Bitmap converted;
        const auto& source = bmp.Metadata();
        if (HoldsNoProfile(type) && source && !source->icc.empty() && !IsSrgbLike(source->icc) &&
            IccFits(source->icc, false)) {
            converted = ConvertedToSrgb(bmp, source->icc);
        }
        const Bitmap& pixels = converted.IsNull() ? bmp : converted;
        OutputFile out(path);
        switch (type) {
            case ImageFileType::jpg:
                EncodeJpeg(out, bmp, metadata, options.jpegQuality);
                break;
            case ImageFileType::png:
                EncodePng(out, bmp, metadata);
                break;
            case ImageFileType::gif:
                EncodeGif(out, pixels);
                break;
            case ImageFileType::tif:
                EncodeTiff(out, bmp, metadata);
                break;
            case ImageFileType::bmp:
                EncodeBmp(out, pixels);
                break;
            case ImageFileType::webp:
                EncodeWebp(out, bmp, metadata, options.jpegQuality, options.lossless);
                break;
            case ImageFileType::avif:
                EncodeAvif(out, bmp, metadata, options.jpegQuality);
                break;
            case ImageFileType::jxl:
                EncodeJxl(out, bmp, metadata, options.jpegQuality, options.lossless);
                break;
        }
        out.Commit();
    } catch (const TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowWrite(path, "there is not enough memory to encode it");
    } catch (const std::exception& error) {
        ThrowWrite(path, error.what());
    }
}

}  // namespace Tq::Image
