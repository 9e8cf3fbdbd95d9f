#include "libs/image/Variety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "libs/common/General.h"
#include "libs/common/TqException.h"
#include "libs/image/Codecs.h"
#include "libs/image/HighDepth.h"
#include "libs/image/ImageFiles.h"
#include "libs/image/MetadataBlocks.h"
#include "libs/image/PixelOps.h"
#include "libs/image/RawCodec.h"

namespace Tq::Image {

using Tq::Common::TqException;
using namespace Tq::Image::Detail;

namespace {

constexpr std::string_view kUnknownFormatReason =
    "it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera raw image";

// Formats that hold no colour profile: their pixels are converted to sRGB instead.
bool HoldsNoProfile(ImageFileType type) {
    return type == ImageFileType::gif || type == ImageFileType::bmp;
}

// Reads from the file's own descriptor, so that the bytes looked at are those decoded.
ReadAt ReaderOf(const InputFile& file) {
    return [&file](uint64_t offset, uint8_t* buffer, std::size_t size) -> std::size_t {
        if (offset >= static_cast<uint64_t>(file.Size())) {
            return 0;
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(file.Fd(), buffer + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
}

Bitmap Decode(const std::string& path, RawDevelop develop) {
    InputFile file(path);
    uint8_t head[16] = {};
    const std::size_t got = file.Peek(head, sizeof head);
    const FileKind kind =
        SniffWithContent(head, got, ReaderOf(file), static_cast<uint64_t>(file.Size()), path);
    switch (kind) {
        case FileKind::jpeg:
            return DecodeJpeg(file);
        case FileKind::unknown:
            ThrowRead(path, kUnknownFormatReason);
        default:
            break;
    }
    // The file held whole counts with the image decoded from it (once decoded, the share it had
    // stays with the image: a little more than it needs).
    if (LoadScope* scope = LoadScope::Current(); scope != nullptr && file.Size() <= kMaxFileBytes) {
        scope->ReserveInput(static_cast<std::size_t>(file.Size()));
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
        case FileKind::raw:
            return DecodeRaw(file, view, develop);
        default:
            break;
    }
    ThrowRead(path, kUnknownFormatReason);
}

}  // namespace

Bitmap Variety::LoadImageFile(const std::string& path, const LoadOptions& options) {
    try {
        LoadScope scope(options.outputType, options.waitForMemory, options.rowListener);
        scope.SetHighDepth(options.highDepth);
        Bitmap bmp = Decode(path, options.rawDevelop);
        // Checked again on the result: a HEIF's or JPEG XL's own rotation can swap the sides
        // that the header check saw.
        if (options.outputType) {
            if (const std::string reason =
                    OutputSizeReason(*options.outputType, bmp.Width(), bmp.Height());
                !reason.empty()) {
                ThrowRead(path, reason);
            }
        }
        bmp.AdoptTicket(scope.TakeTicket());
        return bmp;
    } catch (const TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowRead(path, "there is not enough memory to decode it");
    } catch (const std::exception& error) {
        ThrowRead(path, error.what());
    }
}

bool Variety::HasImageSignature(const std::string& path) {
    return ImageSignatureOf(path) != SignatureKind::none;
}

SignatureKind Variety::ImageSignatureOf(const std::string& path) {
    // O_NONBLOCK: a pipe that slipped in between the check and the open never blocks.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        ThrowRead(path, ErrnoReason(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return SignatureKind::none;
    }
    int error = 0;
    const ReadAt read = [fd, &error](uint64_t offset, uint8_t* buffer, std::size_t size) {
        ssize_t got = 0;
        do {
            got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            error = errno;
            return std::size_t{0};
        }
        return static_cast<std::size_t>(got);
    };
    uint8_t head[256] = {};
    const std::size_t got = read(0, head, sizeof head);
    if (error != 0) {
        ThrowRead(path, ErrnoReason(error));
    }
    switch (SniffWithContent(head, got, read, static_cast<uint64_t>(st.st_size), path)) {
        case FileKind::unknown:
            return SignatureKind::none;
        case FileKind::raw:
            return SignatureKind::cameraRaw;
        case FileKind::jpeg:
        case FileKind::heif:
        case FileKind::tiff:
            return SignatureKind::rendered;
        default:
            break;
    }
    return SignatureKind::other;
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

PendingFile::PendingFile() = default;
PendingFile::PendingFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
PendingFile::~PendingFile() = default;
PendingFile::PendingFile(PendingFile&&) noexcept = default;
PendingFile& PendingFile::operator=(PendingFile&&) noexcept = default;

void PendingFile::Commit() {
    if (!file_) {
        throw std::logic_error("PendingFile::Commit: no file");
    }
    // The file is dropped, committed or not: a failed commit has already removed what it wrote.
    const std::unique_ptr<OutputFile> file = std::move(file_);
    try {
        file->Commit();
    } catch (const TqException&) {
        throw;
    } catch (const std::exception& error) {
        ThrowWrite(file->Path(), error.what());
    }
}

void Variety::SaveAsImageFile(const std::string& path, ImageFileType type, const Bitmap& bmp,
                              const SaveOptions& options) {
    WriteImageFile(path, type, bmp, options).Commit();
}

PendingFile Variety::WriteImageFile(const std::string& path, ImageFileType type, const Bitmap& bmp,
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
    const bool keepsHighDepth = HoldsHighDepth(type) && options.depth != OutputDepth::eight;
    if (Tq::Raster::IsHighDepth(bmp.Format()) && !keepsHighDepth) {
        return WriteImageFile(path, type, ReduceToEightBits(bmp, options.dither), options);
    }
    if (!Tq::Raster::IsHighDepth(bmp.Format()) && keepsHighDepth &&
        options.depth == OutputDepth::sixteen) {
        return WriteImageFile(path, type, WidenToSixteenBits(bmp), options);
    }
    if (const std::string reason = OutputSizeReason(type, bmp.Width(), bmp.Height());
        !reason.empty()) {
        ThrowWrite(path, reason);
    }
    const bool lossy = type == ImageFileType::jpg || type == ImageFileType::webp ||
                       type == ImageFileType::avif || type == ImageFileType::jxl;
    if (lossy && (options.jpegQuality < 1 || options.jpegQuality > 100)) {
        ThrowWrite(path,
                   std::string(type == ImageFileType::jpg ? "the JPEG quality " : "the quality ") +
                       std::to_string(options.jpegQuality) + " is outside 1 to 100");
    }
    try {
        // Only the JPEG encoder reads rows in order as it goes; the others, and the conversion
        // below, want every row.
        if (options.rowGate != nullptr && type != ImageFileType::jpg) {
            options.rowGate->AwaitRows(bmp.Height());
        }
        const OutgoingMetadata metadata = Outgoing(bmp, type);
        // Without its profile a wide-gamut image would show washed out: it goes as sRGB.
        Bitmap converted;
        const auto& source = bmp.Metadata();
        if (HoldsNoProfile(type) && source && !source->icc.empty() && !IsSrgbLike(source->icc) &&
            IccFits(source->icc, false)) {
            converted = ConvertedToSrgb(bmp, source->icc);
        }
        const Bitmap& pixels = converted.IsNull() ? bmp : converted;
        auto file = std::make_unique<OutputFile>(path);
        OutputFile& out = *file;
        switch (type) {
            case ImageFileType::jpg:
                EncodeJpeg(out, bmp, metadata, options.jpegQuality, options.rowGate,
                           options.jpegChroma);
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
        return PendingFile(std::move(file));
    } catch (const TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowWrite(path, "there is not enough memory to encode it");
    } catch (const std::exception& error) {
        ThrowWrite(path, error.what());
    }
}

}  // namespace Tq::Image
