// JPEG through libjpeg-turbo's libjpeg API: decoded straight into the Bitmap's rows, encoded
// straight from them, with the metadata markers read and written here.
//
// libjpeg reports errors by calling back, and the callbacks here leave with longjmp (throwing
// through the C library's frames is not safe). Every libjpeg call therefore runs inside
// RunCatchingLongjmp, with all objects that own memory kept in the calling frame.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "libs/image/codecs/Codecs.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// A progressive file can hold any number of scans, each a full pass over the image; a few
// hundred bytes of scans can keep the decoder busy for minutes. Real encoders write at most a
// few dozen.
constexpr int kMaxScans = 500;
constexpr std::size_t kIoBufferBytes = std::size_t{64} << 10;

constexpr std::string_view kExifSignature{"Exif\0\0", 6};
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};
// The most that one marker segment holds (its length field counts itself).
constexpr std::size_t kMaxMarkerData = 65533;

enum class Failure { none, truncated, damaged, tooManyScans, readFailed, writeFailed };

struct ErrorState {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    Failure failure = Failure::none;
    bool endOfFile = false;  // the source has run out of bytes
    int error = 0;           // errno of a failed read or write
    char message[JMSG_LENGTH_MAX] = {};
};

ErrorState& StateOf(j_common_ptr cinfo) {
    // pub is the first member: libjpeg hands back the address it was given.
    return *reinterpret_cast<ErrorState*>(cinfo->err);
}

[[noreturn]] void Leave(j_common_ptr cinfo, Failure failure) {
    ErrorState& state = StateOf(cinfo);
    if (state.failure == Failure::none) {
        // Whatever goes wrong once the data has run out is the file's end, not damage.
        state.failure =
            state.endOfFile && failure == Failure::damaged ? Failure::truncated : failure;
    }
    std::longjmp(state.jump, 1);
}

void OnError(j_common_ptr cinfo) {
    ErrorState& state = StateOf(cinfo);
    (*cinfo->err->format_message)(cinfo, state.message);
    Leave(cinfo, Failure::damaged);
}

// Warnings that mean the pixels would be wrong: these fail the decode at once. The others
// (extraneous bytes between markers, an unknown JFIF revision, a bad ICC marker) leave the
// pixels intact and are only counted.
bool CorruptsPixels(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) {
        return;  // trace messages
    }
    ++cinfo->err->num_warnings;
    if (CorruptsPixels(cinfo->err->msg_code)) {
        ErrorState& state = StateOf(cinfo);
        (*cinfo->err->format_message)(cinfo, state.message);
        Leave(cinfo, cinfo->err->msg_code == JWRN_JPEG_EOF ? Failure::truncated : Failure::damaged);
    }
}

void OnProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        Leave(cinfo, Failure::tooManyScans);
    }
}

void InitErrors(ErrorState& state) {
    jpeg_std_error(&state.pub);
    state.pub.error_exit = OnError;
    state.pub.emit_message = OnMessage;
}

// Reads the opened file through a buffer of its own. At the end of the file it hands the decoder
// an end marker, as libjpeg's own sources do, and notes the end: data missing after that point
// makes the Huffman decoder warn (and the decode fail as truncated), while a file that lacks only
// its end marker decodes whole.
struct FdSource {
    jpeg_source_mgr pub;
    int fd = -1;
    JOCTET* buffer = nullptr;
};

FdSource& SourceOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<FdSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    FdSource& src = SourceOf(cinfo);
    ssize_t n;
    do {
        n = ::read(src.fd, src.buffer, kIoBufferBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        StateOf(reinterpret_cast<j_common_ptr>(cinfo)).error = errno;
        Leave(reinterpret_cast<j_common_ptr>(cinfo), Failure::readFailed);
    }
    if (n == 0) {
        StateOf(reinterpret_cast<j_common_ptr>(cinfo)).endOfFile = true;
        static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
        src.pub.next_input_byte = kEnd;
        src.pub.bytes_in_buffer = sizeof kEnd;
        return TRUE;
    }
    src.pub.next_input_byte = src.buffer;
    src.pub.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) {
        return;
    }
    FdSource& src = SourceOf(cinfo);
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > src.pub.bytes_in_buffer) {
        remaining -= src.pub.bytes_in_buffer;
        (void)FillInput(cinfo);
    }
    src.pub.next_input_byte += remaining;
    src.pub.bytes_in_buffer -= remaining;
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorState errors;
    FdSource source;
    jpeg_progress_mgr progress{};
    bool created = false;
    ~Decompressor() {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
        }
    }
};

[[noreturn]] void ThrowDecodeFailure(const InputFile& file, const ErrorState& state) {
    switch (state.failure) {
        case Failure::truncated:
            ThrowRead(file.Path(), FileReason::fileTruncated);
        case Failure::tooManyScans:
            ThrowRead(file.Path(), "the JPEG data is damaged (more than " +
                                       std::to_string(kMaxScans) + " scans)");
        case Failure::readFailed:
            ThrowRead(file.Path(), ErrnoReason(state.error));
        default:
            break;
    }
    switch (state.pub.msg_code) {
        case JERR_OUT_OF_MEMORY:
            ThrowRead(file.Path(), FileReason::noMemoryToDecode);
        case JERR_BAD_PRECISION:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_BAD_J_COLORSPACE:
        case JERR_NOT_COMPILED:
            ThrowRead(file.Path(), std::string("it is a kind of JPEG that is not supported (") +
                                       state.message + ")");
        default:
            break;
    }
    ThrowRead(file.Path(), std::string("the JPEG data is damaged (") + state.message + ")");
}

bool HasSignature(const jpeg_saved_marker_ptr marker, std::string_view signature) {
    return marker->data_length >= signature.size() &&
           std::memcmp(marker->data, signature.data(), signature.size()) == 0;
}

Bytes MarkerPayload(const jpeg_saved_marker_ptr marker, std::size_t skip) {
    return Bytes(marker->data + skip, marker->data + marker->data_length);
}

// EXIF, XMP and IPTC from the saved APP1 and APP13 markers.
// The file's chroma sampling, when its two chroma components have one sample each per block
// (the layouts an encoder can be asked for); across and down trade places for a picture that
// the orientation turns a quarter.
void SourceChroma(j_decompress_ptr cinfo, int orientation, ImageMetadata& metadata) {
    if (cinfo->num_components != 3 || cinfo->jpeg_color_space != JCS_YCbCr) {
        return;
    }
    const jpeg_component_info* c = cinfo->comp_info;
    if (c[1].h_samp_factor != 1 || c[1].v_samp_factor != 1 || c[2].h_samp_factor != 1 ||
        c[2].v_samp_factor != 1 || c[0].h_samp_factor > 2 || c[0].v_samp_factor > 2) {
        return;
    }
    auto across = static_cast<uint8_t>(c[0].h_samp_factor);
    auto down = static_cast<uint8_t>(c[0].v_samp_factor);
    if (orientation >= 5 && orientation <= 8) {
        std::swap(across, down);
    }
    metadata.jpegChromaAcross = across;
    metadata.jpegChromaDown = down;
}

void CollectMarkers(j_decompress_ptr cinfo, ImageMetadata& metadata) {
    Bytes photoshop;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && metadata.exif.empty() &&
            HasSignature(m, kExifSignature)) {
            metadata.exif = MarkerPayload(m, kExifSignature.size());
        } else if (m->marker == JPEG_APP0 + 1 && metadata.xmp.empty() &&
                   HasSignature(m, kXmpSignature)) {
            metadata.xmp = MarkerPayload(m, kXmpSignature.size());
        } else if (m->marker == JPEG_APP0 + 13 && HasSignature(m, kPhotoshopSignature)) {
            // Resource blocks too long for one marker continue in the next.
            photoshop.insert(photoshop.end(), m->data + kPhotoshopSignature.size(),
                             m->data + m->data_length);
        }
    }
    if (!photoshop.empty()) {
        metadata.iptc = IptcFromPhotoshop(photoshop);
    }
}

// CMYK as the decoder delivers it to blue, green, red. Adobe's encoders store the inks
// inverted (0 = full ink), and their files carry the Adobe marker; others store them plain.
void CmykRowToBgr(const JSAMPLE* cmyk, uint8_t* bgr, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Each channel is now the share of light left: (255 - ink) * (255 - black) / 255.
        bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

}  // namespace

Bitmap DecodeJpeg(const InputFile& file, LoadContext& load) {
    auto d = std::make_unique<Decompressor>();
    std::vector<JOCTET> ioBuffer(kIoBufferBytes);
    ErrorState& errors = d->errors;
    j_decompress_ptr cinfo = &d->cinfo;
    InitErrors(errors);
    cinfo->err = &errors.pub;
    if (::lseek(file.Fd(), 0, SEEK_SET) != 0) {
        ThrowRead(file.Path(), ErrnoReason(errno));
    }

    bool multipleScans = false;
    const bool headerRead = RunCatchingLongjmp(errors.jump, [&] {
        jpeg_create_decompress(cinfo);
        d->created = true;
        // libjpeg's own whole-image buffers (a progressive file's coefficients) stay within the
        // budget too: past it the decoder stops with an error instead of allocating.
        cinfo->mem->max_memory_to_use = kMaxImageBytes;
        d->source.pub.init_source = InitSource;
        d->source.pub.fill_input_buffer = FillInput;
        d->source.pub.skip_input_data = SkipInput;
        d->source.pub.resync_to_restart = jpeg_resync_to_restart;
        d->source.pub.term_source = TermSource;
        d->source.fd = file.Fd();
        d->source.buffer = ioBuffer.data();
        cinfo->src = &d->source.pub;
        d->progress.progress_monitor = OnProgress;
        cinfo->progress = &d->progress;
        jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_save_markers(cinfo, JPEG_APP0 + 13, 0xFFFF);
        (void)jpeg_read_header(cinfo, TRUE);
        multipleScans = jpeg_has_multiple_scans(cinfo) != FALSE;
    });
    if (!headerRead) {
        ThrowDecodeFailure(file, errors);
    }
    const J_COLOR_SPACE stored = cinfo->jpeg_color_space;
    const bool grey = stored == JCS_GRAYSCALE;
    const bool cmyk = stored == JCS_CMYK || stored == JCS_YCCK;
    // A progressive or multi-scan file keeps every coefficient of the image until the last scan:
    // 2 bytes a sample. A CMYK row is converted through a buffer of its own (counted as a row).
    load.CheckImageSize(file.Path(), cinfo->image_width, cinfo->image_height, grey ? 1 : 3,
                        multipleScans ? 2 * cinfo->num_components : 0);
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const bool invertedCmyk = cmyk && cinfo->saw_Adobe_marker;

    ImageMetadata metadata;
    CollectMarkers(cinfo, metadata);
    SourceChroma(cinfo, ExifOrientation(metadata.exif), metadata);
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    // A damaged ICC marker only loses the profile, never the image.
    if (RunCatchingLongjmp(errors.jump,
                           [&] { (void)jpeg_read_icc_profile(cinfo, &icc, &iccLength); }) &&
        icc != nullptr) {
        metadata.icc.assign(icc, icc + iccLength);
    }
    std::free(icc);
    errors.failure = Failure::none;

    const auto width = static_cast<int32_t>(cinfo->image_width);
    const auto height = static_cast<int32_t>(cinfo->image_height);
    RowReport report(NewBitmap(file.Path(), width, height,
                               grey ? PixelFormat::Format8bppIndexed : PixelFormat::Format24bppRgb),
                     load.Listener());
    std::vector<JSAMPLE> cmykRow(cmyk ? static_cast<std::size_t>(width) * 4 : 0);

    const bool decoded = RunCatchingLongjmp(errors.jump, [&] {
        (void)jpeg_start_decompress(cinfo);
        // A progressive or multi-scan file is read whole here: an end seen by now means lost
        // scans, which would only blur the image without any warning.
        if (errors.endOfFile) {
            Leave(reinterpret_cast<j_common_ptr>(cinfo), Failure::truncated);
        }
        if (cinfo->output_width != cinfo->image_width ||
            cinfo->output_height != cinfo->image_height ||
            cinfo->output_components != (grey   ? 1
                                         : cmyk ? 4
                                                : 3)) {
            ERREXIT(cinfo, JERR_BAD_LENGTH);
        }
        while (cinfo->output_scanline < cinfo->output_height) {
            const JDIMENSION y = cinfo->output_scanline;
            if (cmyk) {
                JSAMPROW in = cmykRow.data();
                if (jpeg_read_scanlines(cinfo, &in, 1) == 1) {
                    CmykRowToBgr(in, report.Row(static_cast<int32_t>(y)), cinfo->output_width,
                                 invertedCmyk);
                    report.Rows(static_cast<int32_t>(y) + 1);
                }
                continue;
            }
            // Several rows per call let the decoder write whole row groups in place.
            JSAMPROW rows[16];
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo->output_height - y);
            for (JDIMENSION i = 0; i < count; ++i) {
                rows[i] = report.Row(static_cast<int32_t>(y + i));
            }
            (void)jpeg_read_scanlines(cinfo, rows, count);
            report.Rows(static_cast<int32_t>(cinfo->output_scanline));
        }
        (void)jpeg_finish_decompress(cinfo);
    });
    Bitmap bmp = report.End();
    if (!decoded) {
        ThrowDecodeFailure(file, errors);
    }
    AttachMetadata(bmp, std::move(metadata), true);
    return bmp;
}

namespace {

struct FdDestination {
    jpeg_destination_mgr pub;
    OutputFile* out = nullptr;
    JOCTET* buffer = nullptr;
};

FdDestination& DestinationOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<FdDestination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo) {
    FdDestination& dest = DestinationOf(cinfo);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kIoBufferBytes;
}

void Flush(j_compress_ptr cinfo, std::size_t bytes) {
    FdDestination& dest = DestinationOf(cinfo);
    if (const int error = dest.out->TryWrite(dest.buffer, bytes); error != 0) {
        StateOf(reinterpret_cast<j_common_ptr>(cinfo)).error = error;
        Leave(reinterpret_cast<j_common_ptr>(cinfo), Failure::writeFailed);
    }
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    Flush(cinfo, kIoBufferBytes);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Flush(cinfo, kIoBufferBytes - DestinationOf(cinfo).pub.free_in_buffer);
}

struct Compressor {
    jpeg_compress_struct cinfo{};
    ErrorState errors;
    FdDestination destination;
    bool created = false;
    ~Compressor() {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
    }
};

Bytes WithSignature(std::string_view signature, ByteView data) {
    Bytes out(signature.begin(), signature.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

std::pair<int, int> JpegChromaSampling(JpegChroma chroma, const Bitmap& bmp, int quality) {
    switch (chroma) {
        case JpegChroma::s444:
            return {1, 1};
        case JpegChroma::s422:
            return {2, 1};
        case JpegChroma::s420:
            return {2, 2};
        case JpegChroma::automatic:
            break;
    }
    const auto& source = bmp.Metadata();
    if (source && source->jpegChromaAcross != 0) {
        return {source->jpegChromaAcross, source->jpegChromaDown};
    }
    // ImageMagick's rule: at high quality the colour keeps its full resolution.
    return quality >= 90 ? std::pair{1, 1} : std::pair{2, 2};
}

void EncodeJpeg(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality,
                RowGate* rows, JpegChroma chroma) {
    // Plain variables, not a structured binding: the lambda below captures them, which clang 14
    // does not allow for bindings.
    const std::pair<int, int> sampling = JpegChromaSampling(chroma, bmp, quality);
    const int across = sampling.first;
    const int down = sampling.second;
    auto c = std::make_unique<Compressor>();
    std::vector<JOCTET> ioBuffer(kIoBufferBytes);
    ErrorState& errors = c->errors;
    j_compress_ptr cinfo = &c->cinfo;
    InitErrors(errors);
    cinfo->err = &errors.pub;

    // How rows reach the encoder: straight from the image where libjpeg reads its layout,
    // through one converted row otherwise.
    const bool grey = IsGreyImage(bmp);
    const std::vector<uint8_t> levels = grey ? GreyLevels(bmp.Palette()) : std::vector<uint8_t>();
    const bool direct = grey ? IsIdentityLevels(levels)
                             : bmp.Format() == PixelFormat::Format24bppRgb ||
                                   bmp.Format() == PixelFormat::Format32bppRgb;
    J_COLOR_SPACE inSpace = JCS_EXT_BGR;
    int components = 3;
    if (grey) {
        inSpace = JCS_GRAYSCALE;
        components = 1;
    } else if (bmp.Format() == PixelFormat::Format32bppRgb) {
        inSpace = JCS_EXT_BGRX;
        components = 4;
    }
    std::vector<JSAMPLE> converted(direct ? 0 : static_cast<std::size_t>(bmp.Width()) * 3);

    // Markers, each whole in one segment or left out: a longer block cannot be stored there.
    Bytes exif, xmp, photoshop;
    if (!metadata.exif.empty() && metadata.exif.size() + kExifSignature.size() <= kMaxMarkerData) {
        exif = WithSignature(kExifSignature, metadata.exif);
    }
    if (!metadata.xmp.empty() && metadata.xmp.size() + kXmpSignature.size() <= kMaxMarkerData) {
        xmp = WithSignature(kXmpSignature, metadata.xmp);
    }
    if (!metadata.iptc.empty()) {
        Bytes resources = PhotoshopFromIptc(metadata.iptc);
        if (resources.size() + kPhotoshopSignature.size() <= kMaxMarkerData) {
            photoshop = WithSignature(kPhotoshopSignature, resources);
        }
    }

    const uint8_t* const bits = bmp.Bits();
    const auto stride = static_cast<std::size_t>(bmp.Stride());
    const bool written = RunCatchingLongjmp(errors.jump, [&] {
        jpeg_create_compress(cinfo);
        c->created = true;
        c->destination.pub.init_destination = InitDestination;
        c->destination.pub.empty_output_buffer = EmptyOutput;
        c->destination.pub.term_destination = TermDestination;
        c->destination.out = &out;
        c->destination.buffer = ioBuffer.data();
        cinfo->dest = &c->destination.pub;
        cinfo->image_width = static_cast<JDIMENSION>(bmp.Width());
        cinfo->image_height = static_cast<JDIMENSION>(bmp.Height());
        cinfo->input_components = components;
        cinfo->in_color_space = inSpace;
        jpeg_set_defaults(cinfo);
        jpeg_set_quality(cinfo, quality, TRUE);
        if (!grey) {
            cinfo->comp_info[0].h_samp_factor = across;
            cinfo->comp_info[0].v_samp_factor = down;
        }
        // EXIF must be the first marker after SOI; a JFIF marker would come before it.
        cinfo->write_JFIF_header = exif.empty() ? TRUE : FALSE;
        jpeg_start_compress(cinfo, TRUE);
        if (!exif.empty()) {
            jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif.data(),
                              static_cast<unsigned>(exif.size()));
        }
        if (!metadata.icc.empty()) {
            jpeg_write_icc_profile(cinfo, metadata.icc.data(),
                                   static_cast<unsigned>(metadata.icc.size()));
        }
        if (!xmp.empty()) {
            jpeg_write_marker(cinfo, JPEG_APP0 + 1, xmp.data(), static_cast<unsigned>(xmp.size()));
        }
        if (!photoshop.empty()) {
            jpeg_write_marker(cinfo, JPEG_APP0 + 13, photoshop.data(),
                              static_cast<unsigned>(photoshop.size()));
        }
        while (cinfo->next_scanline < cinfo->image_height) {
            const auto y = static_cast<int32_t>(cinfo->next_scanline);
            if (rows != nullptr) {
                rows->AwaitRows(y + 1);
            }
            // libjpeg takes non-const rows but only reads them.
            JSAMPROW row = const_cast<JSAMPLE*>(bits + static_cast<std::size_t>(y) * stride);
            if (!direct) {
                row = converted.data();
                if (grey) {
                    RowToGrey(bmp, y, levels, row);
                } else {
                    RowToBgrOnWhite(bmp, y, row);
                }
            }
            (void)jpeg_write_scanlines(cinfo, &row, 1);
        }
        jpeg_finish_compress(cinfo);
    });
    if (!written) {
        if (errors.failure == Failure::writeFailed) {
            ThrowWrite(out.Path(), ErrnoReason(errors.error));
        }
        ThrowWrite(out.Path(), std::string("the JPEG encoder failed (") + errors.message + ")");
    }
}

// The entries of the format table.
Bitmap ReadJpeg(const DecodeRequest& request) {
    return DecodeJpeg(request.file, request.load);
}

void WriteJpeg(const EncodeRequest& r) {
    EncodeJpeg(r.out, r.bmp, r.metadata, r.options.jpegQuality, r.options.rowGate,
               r.options.jpegChroma);
}

}  // namespace Tq::Image::Detail
