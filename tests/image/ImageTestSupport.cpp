/*
 * Supplies image tests with throwaway directories, raw file helpers, pixel patterns and encoded
 * images whose contents are fixed by their arguments. The bitmap patterns all go through one pixel
 * writer that takes colours as 0xAARRGGBB. The encoded files are built as byte vectors in memory:
 * metadata builders produce Exif, ICC, XMP and IPTC blocks, and the JPEG, JPEG XL and PNG encoders
 * embed such blocks when the fixture carries them. Each encoder follows its library's required
 * sequence of image parameters, then metadata, then pixels, then finish, so steps cannot be moved
 * freely. No state is shared between calls.
 */
#include "ImageTestSupport.h"

#include <dirent.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <jxl/encode.h>

#include "libs/common/TqException.h"

namespace Tq::Image::Test {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // The six X characters must stay at the end of the pattern, because mkdtemp replaces them in
    // place with a unique suffix. That is why a writable string is used and then kept as the path.
    // An empty TMPDIR counts as unset.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lumora-image-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

namespace {

// Deletes depth first, since rmdir only removes empty directories. Errors are ignored because this
// runs from a destructor; whatever cannot be removed is left behind.
void RemoveTree(const std::string& path) {
    // lstat reports a symbolic link as itself, so a link is unlinked and the directory it points
    // to is not entered.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    // The mode is reset before opening, so that a directory whose permissions were taken away can
    // still be listed and emptied.
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    RemoveTree(path + "/" + name);
                }
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

ScratchDir::~ScratchDir() {
    RemoveTree(path_);
}

// Returns bare names, not paths, of the direct entries, hidden ones included. They are sorted
// because readdir promises no order. A directory that cannot be opened gives an empty list.
std::vector<std::string> ScratchDir::List() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers both the
    // open and the write call.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Turns a failed load into its message so that callers can compare text. An empty string means
// that the load succeeded; exceptions of other types pass through to the caller.
std::string LoadFailure(const std::string& path, const LoadOptions& options) {
    try {
        (void)Variety::LoadImageFile(path, options);
    } catch (const Tq::Common::TqException& error) {
        return error.what();
    }
    return "";
}

// Computes the 64-bit FNV-1a hash: xor in a byte, then multiply by the prime, modulo 2^64. A file
// that cannot be opened gives 0, while an empty one gives the starting constant, so the two can be
// told apart.
uint64_t HashFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return 0;
    }
    uint64_t hash = 14695981039346656037ull;
    char c;
    while (in.get(c)) {
        // The cast matters where char is signed: a byte such as 0x80 would otherwise be
        // sign-extended and flip the upper bits of the hash as well.
        hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    }
    return hash;
}

// Asks the callback for each pixel as 0xAARRGGBB and stores it in the byte order blue, green, red,
// alpha. For indexed bitmaps the low byte is the palette index. Premultiplied pixels are stored as
// given, so the callback has to do the scaling. An unsupported format is noticed only when a pixel
// is written, so an image of zero size does not throw.
Bitmap MakeImage(int32_t w, int32_t h, PixelFormat format,
                 const std::function<uint32_t(int32_t, int32_t)>& colour) {
    Bitmap bmp(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
        // Rows are located by stride, which can be larger than the width in bytes.
        uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            const auto b = static_cast<uint8_t>(c), g = static_cast<uint8_t>(c >> 8),
                       r = static_cast<uint8_t>(c >> 16), a = static_cast<uint8_t>(c >> 24);
            switch (format) {
                case PixelFormat::Format8bppIndexed:
                    row[x] = b;
                    break;
                case PixelFormat::Format24bppRgb:
                    row[3 * x] = b;
                    row[3 * x + 1] = g;
                    row[3 * x + 2] = r;
                    break;
                case PixelFormat::Format32bppRgb:
                    row[4 * x] = b;
                    row[4 * x + 1] = g;
                    row[4 * x + 2] = r;
                    // This format has no alpha, so the fourth byte is set to 0xFF whatever the
                    // callback returned.
                    row[4 * x + 3] = 0xFF;
                    break;
                case PixelFormat::Format32bppArgb:
                case PixelFormat::Format32bppPArgb:
                    row[4 * x] = b;
                    row[4 * x + 1] = g;
                    row[4 * x + 2] = r;
                    row[4 * x + 3] = a;
                    break;
                default:
                    throw std::invalid_argument("MakeImage: format not handled");
            }
        }
    }
    return bmp;
}

// Red rises from 40 to 210 across, green from 30 to 210 downwards, and blue falls from 200 to 50
// along the diagonal. Plain ARGB also gets an alpha ramp from 0 at the left to 255 at the right.
// The max calls avoid a division by zero when a side is one pixel long.
Bitmap Gradient(int32_t w, int32_t h, PixelFormat format) {
    return MakeImage(w, h, format, [w, h, format](int32_t x, int32_t y) {
        const uint32_t r = static_cast<uint32_t>(40 + 170 * x / std::max(1, w - 1));
        const uint32_t g = static_cast<uint32_t>(30 + 180 * y / std::max(1, h - 1));
        const uint32_t b = static_cast<uint32_t>(200 - 150 * (x + y) / std::max(1, w + h - 2));
        uint32_t a = 0xFF;
        if (format == PixelFormat::Format32bppArgb) {
            a = static_cast<uint32_t>(255 * x / std::max(1, w - 1));
        } else if (format == PixelFormat::Format32bppPArgb) {
            // Premultiplied: each colour byte scaled by alpha, so none exceeds it.
            a = static_cast<uint32_t>(40 + 215 * y / std::max(1, h - 1));
            // For example, red 210 at alpha 40 becomes 210 * 40 / 255 = 32, which stays below the
            // alpha as premultiplied data requires.
            return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
        }
        // The index is the mean of red and green, so it lies between 35 and 210; only this low
        // byte reaches the bitmap.
        if (format == PixelFormat::Format8bppIndexed) {
            return 0xFF000000u | (r + g) / 2;
        }
        return a << 24 | r << 16 | g << 8 | b;
    });
}

// Draws 8 by 8 pixel squares of flat colour. Each row of squares starts three colours further on,
// so squares that touch along an edge differ: pixel (8, 8) takes entry 1 + 3 = 4. The last two
// colours are translucent and fully transparent, and keep their alpha only in plain ARGB.
Bitmap Blocks(int32_t w, int32_t h, PixelFormat format) {
    static const uint32_t kColours[] = {0xFFE03020, 0xFF20C040, 0xFF3050E0, 0xFFF0F0F0,
                                        0xFF101010, 0xFFC0C020, 0x80602080, 0x00000000};
    return MakeImage(w, h, format, [format](int32_t x, int32_t y) {
        const uint32_t c = kColours[static_cast<std::size_t>((x / 8 + y / 8 * 3) % 8)];
        if (format == PixelFormat::Format32bppArgb) {
            return c;
        }
        if (format == PixelFormat::Format8bppIndexed) {
            return 0xFF000000u | (c & 0xFF);
        }
        return c | 0xFF000000u;
    });
}

namespace {

// Appends TIFF fields to a growing byte vector in the byte order chosen at construction. It does
// not track offsets, so the caller must work out where each directory will land before writing it.
class TiffWriter {
  public:
    explicit TiffWriter(bool big) : big_(big) {}
    void U16(uint32_t v) {
        const uint8_t a = static_cast<uint8_t>(v), b = static_cast<uint8_t>(v >> 8);
        Push(big_ ? b : a);
        Push(big_ ? a : b);
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            Push(static_cast<uint8_t>(v >> (8 * (big_ ? 3 - i : i))));
        }
    }
    // Writes one 12-byte directory entry. A single SHORT (type 3) sits in the first two bytes of
    // the four-byte value field. Written as a 32-bit number in big-endian order, 6 would come out
    // as 0, 0, 0, 6 and be read back as 0. Other entries hold a LONG or an offset and fill the
    // whole field.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        if (type == 3 && count == 1) {
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }
    void Push(uint8_t b) { bytes.push_back(b); }
    Bytes bytes;

  private:
    bool big_;
};

}  // namespace

// Lays out the header, the main directory, the Exif directory, the thumbnail directory and the
// maker string, in that order. An orientation of zero or less leaves that tag out. With it, the
// offsets are 50, 80 and 98; without it, each is 12 lower.
Bytes MakeExif(int orientation, bool bigEndian, uint32_t pixelX, uint32_t pixelY) {
    TiffWriter t(bigEndian);
    // This count must match the entries written below, since every later offset is derived from
    // it.
    const uint32_t n0 = orientation > 0 ? 3 : 2;
    const uint32_t exifIfd = 8 + 2 + 12 * n0 + 4;
    const uint32_t ifd1 = exifIfd + 2 + 24 + 4;
    const uint32_t makeData = ifd1 + 2 + 12 + 4;
    t.Push(bigEndian ? 'M' : 'I');
    t.Push(bigEndian ? 'M' : 'I');
    t.U16(42);
    t.U32(8);
    t.U16(n0);
    // Entries go in ascending tag order, as TIFF requires. The string is longer than four bytes,
    // so the entry holds its offset instead of the text.
    t.Entry(0x010F, 2, 11, makeData);  // Make
    if (orientation > 0) {
        t.Entry(0x0112, 3, 1, static_cast<uint32_t>(orientation));
    }
    t.Entry(0x8769, 4, 1, exifIfd);
    // The link after the last entry leads to the next directory in the chain; a zero there ends
    // it. The Exif directory is not part of this chain and is reached through its own tag.
    t.U32(ifd1);
    t.U16(2);
    t.Entry(0xA002, 4, 1, pixelX);  // LONG
    t.Entry(0xA003, 3, 1, pixelY);  // SHORT
    t.U32(0);
    t.U16(1);
    t.Entry(0x0103, 3, 1, 6);  // thumbnail Compression
    t.U32(0);
    // The explicit length keeps the terminating zero, which TIFF counts as part of the string: ten
    // letters plus one gives the 11 in the entry.
    for (char c : std::string_view("LumoraTest\0", 11)) {
        t.Push(static_cast<uint8_t>(c));
    }
    return t.bytes;
}

// Numbers are big-endian, as ICC demands. The colour space must have at least four characters,
// because exactly four are copied, so shorter names need padding with spaces.
Bytes MakeIcc(std::string_view colourSpace) {
    // Header, a tag table of two entries, the media white point and a private tag of varied
    // bytes (libpng ignores profiles whose compressed form is tiny, as no real one is).
    constexpr uint32_t kSize = 432;
    Bytes icc(kSize, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            icc[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    auto put4 = [&](std::size_t at, std::string_view s) { std::memcpy(&icc[at], s.data(), 4); };
    put32(0, kSize);
    put32(8, 0x04300000);
    put4(12, "mntr");
    put4(16, colourSpace);
    put4(20, "XYZ ");
    put4(36, "acsp");
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put4(80, "lumo");
    // The tag table starts after the 128-byte header: a count, then signature, offset and size for
    // each tag. It takes 4 + 2 * 12 bytes, so the first tag's data begins at 156. The second
    // begins at 156 + 20 = 176 and ends at 176 + 256 = 432, the profile size.
    put32(128, 2);
    put4(132, "wtpt");
    put32(136, 156);
    put32(140, 20);
    put4(144, "zzzz");
    put32(148, 176);
    put32(152, 256);
    put4(156, "XYZ ");
    put32(164, 0x0000F6D6);
    put32(168, 0x00010000);
    put32(172, 0x0000D32D);
    // A fixed seed gives the same bytes on every run. They are taken from the middle of the state,
    // because the low bits of such a generator repeat after short cycles.
    uint32_t state = 12345;
    for (std::size_t i = 176; i < kSize; ++i) {
        state = state * 1103515245u + 12345u;
        icc[i] = static_cast<uint8_t>(state >> 16);
    }
    return icc;
}

const std::string kXmpPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmp:CreatorTool=\"LumoraXmpTest\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Each dataset is the marker 0x1C, a record number, a dataset number and a two-byte big-endian
// length, then the data. The caption's upper length byte is fixed at zero, so the text must stay
// under 256 bytes.
Bytes MakeIptc() {
    Bytes iptc = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04};  // record version 4
    const std::string caption = "LumoraIptcCaption";
    iptc.insert(iptc.end(), {0x1C, 0x02, 0x78, 0x00, static_cast<uint8_t>(caption.size())});
    iptc.insert(iptc.end(), caption.begin(), caption.end());
    return iptc;
}

void PutBe32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// The length field counts the data alone, while the checksum covers the type and the data. The
// type needs at least four characters.
void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes MakeJpeg(const JpegFixture& fixture) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and may replace it as it grows, so the pointer and size are to
    // be read only after compression has finished.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(fixture.width);
    cinfo.image_height = static_cast<JDIMENSION>(fixture.height);
    cinfo.input_components = fixture.components;
    cinfo.in_color_space = fixture.components == 1   ? JCS_GRAYSCALE
                           : fixture.components == 3 ? JCS_RGB
                                                     : JCS_CMYK;
    // The defaults depend on the input colour space, so that is set first. They also overwrite the
    // other parameters, so colour space, quality and progression come afterwards.
    jpeg_set_defaults(&cinfo);
    if (fixture.components == 4) {
        jpeg_set_colorspace(&cinfo, fixture.ycck ? JCS_YCCK : JCS_CMYK);
        // This follows jpeg_set_colorspace because that call sets the flag itself. YCCK gets the
        // marker in any case, since it is what tells a reader that the four channels are not plain
        // CMYK.
        cinfo.write_Adobe_marker = (fixture.adobe || fixture.ycck) ? TRUE : FALSE;
    }
    jpeg_set_quality(&cinfo, fixture.quality, TRUE);
    if (fixture.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    std::vector<jpeg_scan_info> scans;
    // Sends each of the 64 coefficients in 11 scans of its own, 704 in all. The first scan of a
    // coefficient has Ah = 0; each later one refines it by a bit, with Ah one above Al. The scans
    // name component 0 only, so the script suits single-component images.
    if (fixture.scanPerBit) {
        for (int k = 0; k < 64; ++k) {
            // The top bits first (Al = 10, the most libjpeg allows), then one bit a scan.
            for (int al = 10; al >= 0; --al) {
                jpeg_scan_info scan{};
                scan.comps_in_scan = 1;
                scan.component_index[0] = 0;
                scan.Ss = k;
                scan.Se = k;
                scan.Ah = al == 10 ? 0 : al + 1;
                scan.Al = al;
                scans.push_back(scan);
            }
        }
        // libjpeg keeps only this pointer, so the vector must stay alive and unchanged until
        // compression ends.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Markers have to be written after compression starts and before the first row of pixels.
    if (!fixture.exif.empty()) {
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), fixture.exif.begin(), fixture.exif.end());
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    if (!fixture.icc.empty()) {
        jpeg_write_icc_profile(&cinfo, fixture.icc.data(),
                               static_cast<unsigned>(fixture.icc.size()));
    }
    if (!fixture.xmp.empty()) {
        // The explicit length of 29 includes the zero byte that separates the identifier from the
        // packet.
        std::string app1("http://ns.adobe.com/xap/1.0/\0", 29);
        app1 += fixture.xmp;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                          static_cast<unsigned>(app1.size()));
    }
    if (!fixture.iptc.empty()) {
        Bytes app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
        // A resolution resource first, so that the reader has to walk past it.
        app13.insert(app13.end(), {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 2, 0xAB, 0xCD});
        // A resource is a signature, an identifier, an empty padded name and a four-byte size,
        // then data padded to even length. Only the lowest size byte is filled, so the block can
        // be at most 255 bytes. The 29 bytes from MakeIptc get one zero of padding, which the size
        // does not count.
        app13.insert(app13.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0,
                                   static_cast<uint8_t>(fixture.iptc.size())});
        app13.insert(app13.end(), fixture.iptc.begin(), fixture.iptc.end());
        if (fixture.iptc.size() % 2 == 1) {
            app13.push_back(0);
        }
        jpeg_write_marker(&cinfo, JPEG_APP0 + 13, app13.data(),
                          static_cast<unsigned>(app13.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(fixture.width) * fixture.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto y = static_cast<int32_t>(cinfo.next_scanline);
        for (int32_t x = 0; x < fixture.width; ++x) {
            const uint32_t c = fixture.colour(x, y);
            JSAMPLE* p = &row[static_cast<std::size_t>(x) * fixture.components];
            if (fixture.components == 1) {
                p[0] = static_cast<JSAMPLE>(c);
            } else if (fixture.components == 3) {
                p[0] = static_cast<JSAMPLE>(c >> 16);
                p[1] = static_cast<JSAMPLE>(c >> 8);
                p[2] = static_cast<JSAMPLE>(c);
            } else {
                // Four-component colours are packed as 0xCCMMYYKK with 255 for full ink. Files
                // with the Adobe marker store ink inverted by convention, so pure cyan,
                // 0xFF000000, is stored as 0, 255, 255, 255.
                const bool inverted = fixture.adobe || fixture.ycck;
                for (int i = 0; i < 4; ++i) {
                    const auto ink = static_cast<JSAMPLE>(c >> (24 - 8 * i));
                    p[i] = inverted ? static_cast<JSAMPLE>(255 - ink) : ink;
                }
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Finishing flushes the last bytes and sets the size, so the copy comes after it. Destroying
    // the compressor does not release the memory buffer, which is freed separately.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes MakeJxl(const JxlFixture& fixture) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    // Boxes must be announced before any are added; the encoder then writes the container format
    // instead of a bare codestream.
    if (!fixture.exif.empty()) {
        JxlEncoderUseBoxes(encoder);
    }
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = fixture.width;
    info.ysize = fixture.height;
    info.bits_per_sample = 8;
    info.num_color_channels = fixture.channels;
    // Lossless frames need the original profile kept; otherwise the encoder may convert to its
    // internal colour space.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = static_cast<JxlOrientation>(fixture.orientation);
    EXPECT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, fixture.channels == 1 ? JXL_TRUE : JXL_FALSE);
    // Zero keeps the sRGB transfer function; another value is passed on as the library's enum
    // number.
    if (fixture.transfer != 0) {
        colour.transfer_function = static_cast<JxlTransferFunction>(fixture.transfer);
        colour.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    }
    EXPECT_EQ(JxlEncoderSetColorEncoding(encoder, &colour), JXL_ENC_SUCCESS);
    if (!fixture.exif.empty()) {
        Bytes box(4, 0);  // the offset of the TIFF header in the box
        box.insert(box.end(), fixture.exif.begin(), fixture.exif.end());
        JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE);
        JxlEncoderCloseBoxes(encoder);
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    // The zero alignment means tightly packed rows, so the pixel buffer needs width * height *
    // channels bytes.
    const JxlPixelFormat format{fixture.channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    EXPECT_EQ(
        JxlEncoderAddImageFrame(settings, &format, fixture.pixels.data(), fixture.pixels.size()),
        JXL_ENC_SUCCESS);
    JxlEncoderCloseInput(encoder);
    // The output has a fixed room of 64 KiB. A larger file makes the encoder ask for more space,
    // which fails the expectation below. On return avail holds the unused bytes, which are cut
    // off.
    Bytes file(1 << 16);
    uint8_t* next = file.data();
    std::size_t avail = file.size();
    EXPECT_EQ(JxlEncoderProcessOutput(encoder, &next, &avail), JXL_ENC_SUCCESS);
    file.resize(file.size() - avail);
    JxlEncoderDestroy(encoder);
    return file;
}

namespace {

void PngToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// An explicit empty function is passed because libpng's default flush would treat the output
// pointer as a FILE.
void PngFlush(png_structp) {}

int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

Bytes MakePng(const PngFixture& fixture) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where they become an exception after its
    // structures are released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("MakePng: libpng failed");
    }
    png_set_write_fn(png, &out, PngToVector, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fixture.width),
                 static_cast<png_uint_32>(fixture.height), fixture.bitDepth, fixture.colourType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;
    if (fixture.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t c : fixture.palette) {
            palette.push_back(png_color{static_cast<png_byte>(c >> 16),
                                        static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
            alpha.push_back(static_cast<png_byte>(c >> 24));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // The palette's top byte is alpha. The transparency chunk is left out when every entry is
        // opaque.
        if (std::any_of(alpha.begin(), alpha.end(), [](png_byte a) { return a != 255; })) {
            png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        }
    }
    // A negative value means no transparent grey; otherwise it is given at the image's own bit
    // depth.
    if (fixture.trnsGrey >= 0) {
        png_color_16 value{};
        value.gray = static_cast<png_uint_16>(fixture.trnsGrey);
        png_set_tRNS(png, info, nullptr, 0, &value);
    }
    if (!fixture.icc.empty()) {
        png_set_iCCP(png, info, "test", 0, fixture.icc.data(),
                     static_cast<png_uint_32>(fixture.icc.size()));
    }
    // The Exif and XMP data are copied because libpng takes non-const pointers while the fixture
    // is const.
    Bytes exif = fixture.exif;
    if (!exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    }
    std::string xmp = fixture.xmp;
    png_text text{};
    if (!xmp.empty()) {
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("XML:com.adobe.xmp");
        text.text = xmp.data();
        text.itxt_length = xmp.size();
        text.lang = const_cast<png_charp>("");
        text.lang_key = const_cast<png_charp>("");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    const int channels = Channels(fixture.colourType);
    const std::size_t rowBits =
        static_cast<std::size_t>(fixture.width) * channels * fixture.bitDepth;
    // Row sizes round up to whole bytes: five 2-bit grey samples take 10 bits, hence 2 bytes. The
    // rows start zeroed, which the packing below relies on when it ORs samples in.
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(fixture.height),
                                            std::vector<png_byte>((rowBits + 7) / 8));
    for (int32_t y = 0; y < fixture.height; ++y) {
        std::vector<png_byte>& row = rows[static_cast<std::size_t>(y)];
        std::size_t bit = 0;
        for (int32_t x = 0; x < fixture.width; ++x) {
            // The callback must return one value per channel, as the row size assumes, and each
            // must fit the bit depth, or it would spill into neighbouring samples.
            for (uint16_t s : fixture.samples(x, y)) {
                if (fixture.bitDepth == 16) {
                    row[bit / 8] = static_cast<png_byte>(s >> 8);
                    row[bit / 8 + 1] = static_cast<png_byte>(s);
                } else if (fixture.bitDepth == 8) {
                    row[bit / 8] = static_cast<png_byte>(s);
                } else {
                    // Small samples fill a byte from its high end. At depth 2 the third sample has
                    // bit = 4, so it is shifted left by 8 - 2 - 4 = 2.
                    const std::size_t shift = 8 - fixture.bitDepth - bit % 8;
                    row[bit / 8] = static_cast<png_byte>(row[bit / 8] | s << shift);
                }
                bit += static_cast<std::size_t>(fixture.bitDepth);
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    // All rows are needed at once because an interlaced image is written in several passes over
    // them.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// giflib takes a returned count other than the requested length as a write error.
int GifToVector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

// Expects at most 256 palette colours as 0xRRGGBB and at least w * h indices, row by row. A
// negative transparent index means none.
Bytes MakeGif(int32_t w, int32_t h, const std::vector<uint32_t>& palette,
              const std::vector<uint8_t>& indices, int transparent) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifToVector, &error);
    // The table is filled up with black to 256 entries, since giflib accepts only powers of two
    // and every index then has a colour.
    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours[i] = GifColorType{static_cast<GifByteType>(palette[i] >> 16),
                                  static_cast<GifByteType>(palette[i] >> 8),
                                  static_cast<GifByteType>(palette[i])};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // The graphics control extension belongs to GIF89a, so a transparent index selects that
    // version. The extension must come before the image descriptor it applies to.
    EGifSetGifVersion(gif, transparent >= 0);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    if (transparent >= 0) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        // The row is copied because EGifPutLine takes a non-const pointer and may mask the pixels
        // in place.
        std::copy_n(indices.begin() + static_cast<std::ptrdiff_t>(y) * w, w, row.begin());
        EGifPutLine(gif, row.data(), w);
    }
    // Closing writes the trailer, so the bytes are complete only after it. giflib made its own
    // copy of the colour map, so this one is freed here.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace Tq::Image::Test
