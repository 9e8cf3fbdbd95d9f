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
#include "libs/image/Formats.h"
#include "libs/image/codecs/Codecs.h"
#include "libs/image/codecs/raw/RawCodec.h"
#include "libs/image/io/DecoderProcess.h"
#include "libs/image/io/ImageFiles.h"
#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/image/pixel/HighDepth.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image {

using Tq::Common::Failure;

using Tq::Common::TqException;
using namespace Tq::Image::Detail;

namespace {

// Reads from the file's own descriptor, so that the bytes looked at are those decoded.
ReadAt ReaderOf(const InputFile& file) {
    // The lambda holds `file` by reference, so the reader must not outlive it.
    return [&file](uint64_t offset, uint8_t* buffer, std::size_t size) -> std::size_t {
        // Offsets can come from damaged file contents; stopping them here also keeps the cast to
        // off_t below within range.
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
            // End of file and a read error both end the loop with a short count. With 100 bytes in
            // the file, offset 90 and size 16, the first pread gives 10, the next gives 0, and the
            // caller gets 10.
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
}

Bitmap Decode(const std::string& path, RawDevelop develop, LoadContext& load) {
    InputFile file(path);
    uint8_t head[16] = {};
    const std::size_t got = file.Peek(head, sizeof head);
    const Sniffed sniffed =
        SniffFile(head, got, ReaderOf(file), static_cast<uint64_t>(file.Size()), path);
    const Format* format = FormatOf(sniffed.kind);
    if (format == nullptr) {
        ThrowRead(path, Failure(FileReason::unknownFormat, {ReadFormatNames()}));
    }
    Tq::Raster::PixelBuffer data;
    std::size_t bytes = 0;
    bool held = false;
    const auto decodeAs = [&](const Format& as) {
        // A library that can abort or crash on a hostile file decodes it in a process of its
        // own.
        if (DecodesApart(as.kind) && DecodingApartEnabled()) {
            return DecodeApart(as, file, develop, load);
        }
        if (as.streams) {
            return as.decode({file, {}, develop, load});
        }
        if (!held) {
            // The file held whole counts with the image decoded from it (once decoded, the share
            // it had stays with the image: a little more than it needs).
            if (file.Size() <= kMaxFileBytes) {
                load.ReserveInput(static_cast<std::size_t>(file.Size()));
            }
            data = file.ReadAll(bytes);
            held = true;
        }
        return as.decode({file, ByteView(data.data(), bytes), develop, load});
    };
    const Format* fallback = FormatOf(sniffed.fallback);
    if (fallback == nullptr) {
        return decodeAs(*format);
    }
    // A TIFF under a raw name: read as what it is when LibRaw refuses it; when neither reads it,
    // the name's format says why.
    try {
        return decodeAs(*format);
    } catch (const TqException&) {
        try {
            return decodeAs(*fallback);
        } catch (const TqException&) {
        }
        throw;
    }
}

}  // namespace

Bitmap Variety::LoadImageFile(const std::string& path, const LoadOptions& options) {
    try {
        std::optional<SideLimit> limit;
        if (options.outputType) {
            const ImageFileLimits& limits = LimitsOf(*options.outputType);
            limit = SideLimit{limits.formatName, limits.maxSide};
        }
        LoadContext load(limit, options.waitForMemory, options.rowListener, options.highDepth);
        Bitmap bmp = Decode(path, options.rawDevelop, load);
        // Checked again on the result: a HEIF's or JPEG XL's own rotation can swap the sides
        // that the header check saw.
        if (options.outputType) {
            if (const std::string reason =
                    OutputSizeReason(*options.outputType, bmp.Width(), bmp.Height());
                !reason.empty()) {
                ThrowRead(path, reason);
            }
        }
        bmp.AdoptTicket(load.TakeTicket());
        return bmp;
    } catch (const TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowRead(path, FileReason::noMemoryToDecode);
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
    // Closes the descriptor on every way out, the throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the descriptor, not the path, so the answer holds for the very file that is read
    // below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return SignatureKind::none;
    }
    // The callback can return only a count, so a failure's errno travels through this variable.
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
    // An empty file and a failed read both give 0 bytes; only `error` tells them apart.
    if (error != 0) {
        ThrowRead(path, ErrnoReason(error));
    }
    const Format* format =
        FormatOf(SniffWithContent(head, got, read, static_cast<uint64_t>(st.st_size), path));
    return format != nullptr ? format->signature : SignatureKind::none;
}

std::span<const std::string_view> Variety::CameraRawExtensions() {
    // The result is dereferenced unchecked, so the format table must keep its raw entry, and the
    // names must outlive the returned span.
    return FormatOf(FileKind::raw)->extensions;
}

namespace {

// The metadata that a file of `type` gets from `bmp`: what the format can hold, EXIF with the
// orientation set to normal, and an ICC profile only if it describes the pixels written.
OutgoingMetadata Outgoing(const Bitmap& bmp, const Format& format) {
    OutgoingMetadata out;
    const auto& metadata = bmp.Metadata();
    // holdsProfile decides for all metadata here: without it, EXIF, XMP and IPTC are left out too.
    if (!metadata || !format.holdsProfile) {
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

// Defaulted here because the header only declares OutputFile, and unique_ptr needs the complete
// type to destroy it.
PendingFile::PendingFile() = default;
PendingFile::PendingFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
PendingFile::~PendingFile() = default;
PendingFile::PendingFile(PendingFile&&) noexcept = default;
PendingFile& PendingFile::operator=(PendingFile&&) noexcept = default;

void PendingFile::Commit() {
    // True for a default-constructed or moved-from object, and for a second Commit, even when the
    // first one failed.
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
    const Format* format = FormatOf(type);
    if (format == nullptr) {
        ThrowWrite(path,
                   "the file type " + std::to_string(static_cast<int32_t>(type)) + " is unknown");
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
    if (format->lossy && (options.jpegQuality < 1 || options.jpegQuality > 100)) {
        ThrowWrite(path,
                   std::string(type == ImageFileType::jpg ? "the JPEG quality " : "the quality ") +
                       std::to_string(options.jpegQuality) + " is outside 1 to 100");
    }
    try {
        // Only an encoder that streams (JPEG) reads rows in order as it goes; the others, and
        // the conversion below, want every row.
        if (options.rowGate != nullptr && !format->streams) {
            options.rowGate->AwaitRows(bmp.Height());
        }
        const OutgoingMetadata metadata = Outgoing(bmp, *format);
        // Without its profile a wide-gamut image would show washed out: it goes as sRGB.
        Bitmap converted;
        const auto& source = bmp.Metadata();
        if (!format->holdsProfile && source && !source->icc.empty() && !IsSrgbLike(source->icc) &&
            IccFits(source->icc, false)) {
            converted = ConvertedToSrgb(bmp, source->icc);
        }
        const Bitmap& pixels = converted.IsNull() ? bmp : converted;
        auto file = std::make_unique<OutputFile>(path);
        format->encode({*file, bmp, pixels, metadata, options});
        return PendingFile(std::move(file));
    } catch (const TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowWrite(path, FileReason::noMemoryToEncode);
    } catch (const std::exception& error) {
        ThrowWrite(path, error.what());
    }
}

}  // namespace Tq::Image
