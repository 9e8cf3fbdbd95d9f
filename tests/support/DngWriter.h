#pragma once

// A small DNG writer for the camera raw tests, the fuzz seeds and the benchmark: a Bayer RGGB
// mosaic of a known scene, laid out as DNG writers do (IFD0 a small preview marked as such, the
// raw data in a SubIFD), with black and white levels, ColorMatrix1, AsShotNeutral, an
// orientation and some EXIF and GPS. No camera file is needed.
//
// The camera is made simple so that the expected development is known: its channels see linear
// sRGB scaled by `response` (green 1), so ColorMatrix1 is diag(response) times sRGB's XYZ-to-RGB
// matrix and AsShotNeutral is `response`. Developed with the as-shot white balance and the camera
// matrix, a scene colour v (linear sRGB, 0 to 1) comes out as v, sRGB-encoded.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Tq::Test {

struct DngOptions {
    int32_t width = 96;  // the sensor's sides, stored (before the orientation)
    int32_t height = 64;
    // The scene as it looks upright (after the orientation): linear sRGB, 0 to 1 per channel, at
    // (x, y) of the upright image.
    std::function<std::array<double, 3>(int32_t x, int32_t y)> scene = [](int32_t, int32_t) {
        return std::array<double, 3>{0.18, 0.18, 0.18};
    };
    int bits = 12;  // significant bits of the 16-bit samples: the white level is 2^bits - 1
    uint32_t black = 256;
    std::array<double, 3> response{0.5, 1.0, 0.7};
    uint16_t orientation = 1;  // 1, 3, 6 or 8
    int32_t previewWidth = 160;
    int32_t previewHeight = 106;
    // Lies for hostile files: the sides the raw directory claims (0: the true ones).
    uint32_t claimedWidth = 0;
    uint32_t claimedHeight = 0;
    uint16_t compression = 1;  // 7 (lossless JPEG) claims data this writer does not make
    // More lies, about the stored data (always 16-bit samples in one strip): the BitsPerSample
    // written, the raw strip's offset (-1: the true one), how many entries the StripOffsets and
    // StripByteCounts arrays have (the first strip holds everything, the others are empty), and
    // the file's first four bytes (another maker's magic over the same body).
    uint16_t claimedBitsPerSample = 16;
    int64_t claimedRawOffset = -1;
    uint32_t stripEntries = 1;
    std::array<uint8_t, 4> magic{'I', 'I', 42, 0};
    std::string make = "Lumora";
    std::string model = "Test Camera";
};

using DngBytes = std::vector<uint8_t>;

namespace DngDetail {

struct Entry {
    uint16_t tag;
    uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
    uint32_t count;
    DngBytes value;  // little-endian; an offset slot is filled in later
};

inline void Put16(DngBytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(DngBytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void Set32(DngBytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline Entry Short(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, 3, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) {
        Put16(e.value, v);
    }
    return e;
}
inline Entry Long(uint16_t tag, std::vector<uint32_t> values) {
    Entry e{tag, 4, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) {
        Put32(e.value, v);
    }
    return e;
}
inline Entry Byte(uint16_t tag, std::vector<uint8_t> values) {
    return Entry{tag, 1, static_cast<uint32_t>(values.size()), std::move(values)};
}
inline Entry Ascii(uint16_t tag, const std::string& text) {
    DngBytes v(text.begin(), text.end());
    v.push_back(0);
    return Entry{tag, 2, static_cast<uint32_t>(v.size()), v};
}
// Rationals over `denominator`; signed ones with type 10.
inline Entry Rational(uint16_t tag, std::vector<double> values, bool isSigned = false,
                      uint32_t denominator = 10000) {
    Entry e{
        tag, static_cast<uint16_t>(isSigned ? 10 : 5), static_cast<uint32_t>(values.size()), {}};
    for (double v : values) {
        const auto n = static_cast<int32_t>(std::lround(v * denominator));
        Put32(e.value, static_cast<uint32_t>(n));
        Put32(e.value, denominator);
    }
    return e;
}

// A directory's size in the file: the entries, the next-offset and the values stored outside.
inline std::size_t DirectorySize(const std::vector<Entry>& entries) {
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (const Entry& e : entries) {
        if (e.value.size() > 4) {
            size += (e.value.size() + 1) / 2 * 2;
        }
    }
    return size;
}

// Writes the directory at the end of `out` (entries in tag order) and returns where each entry's
// 4-byte value field lies, in entry order.
inline std::vector<std::size_t> WriteDirectory(DngBytes& out, const std::vector<Entry>& entries) {
    const std::size_t start = out.size();
    std::size_t data = start + 2 + 12 * entries.size() + 4;
    std::vector<std::size_t> fields;
    Put16(out, static_cast<uint32_t>(entries.size()));
    DngBytes outside;
    for (const Entry& e : entries) {
        Put16(out, e.tag);
        Put16(out, e.type);
        Put32(out, e.count);
        fields.push_back(out.size());
        if (e.value.size() <= 4) {
            DngBytes v = e.value;
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        } else {
            Put32(out, static_cast<uint32_t>(data + outside.size()));
            outside.insert(outside.end(), e.value.begin(), e.value.end());
            if (outside.size() % 2 != 0) {
                outside.push_back(0);
            }
        }
    }
    Put32(out, 0);
    out.insert(out.end(), outside.begin(), outside.end());
    return fields;
}

// Stored (sensor) position to upright position, as the EXIF orientation says the image is shown.
inline void Upright(uint16_t orientation, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t& ux,
                    int32_t& uy) {
    switch (orientation) {
        case 3:
            ux = w - 1 - sx;
            uy = h - 1 - sy;
            return;
        case 6:  // shown turned 90 degrees clockwise
            ux = h - 1 - sy;
            uy = sx;
            return;
        case 8:  // shown turned 90 degrees anticlockwise
            ux = sy;
            uy = w - 1 - sx;
            return;
        default:
            ux = sx;
            uy = sy;
    }
}

}  // namespace DngDetail

// sRGB's XYZ (D65) to linear RGB.
inline constexpr double kRgbFromXyz[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                             {-0.9692660, 1.8760108, 0.0415560},
                                             {0.0556434, -0.2040259, 1.0572252}};

inline DngBytes MakeDng(const DngOptions& o) {
    using namespace DngDetail;
    const uint32_t white = (1u << o.bits) - 1;

    // The mosaic: R G / G B.
    DngBytes raw;
    raw.reserve(static_cast<std::size_t>(o.width) * o.height * 2);
    for (int32_t y = 0; y < o.height; ++y) {
        for (int32_t x = 0; x < o.width; ++x) {
            int32_t ux = 0;
            int32_t uy = 0;
            Upright(o.orientation, o.width, o.height, x, y, ux, uy);
            const std::array<double, 3> v = o.scene(ux, uy);
            const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const double signal = std::clamp(v[c] * o.response[c], 0.0, 1.0);
            Put16(raw, o.black + static_cast<uint32_t>(std::lround(signal * (white - o.black))));
        }
    }
    // The preview: a flat magenta, so that a preview taken for the photo shows at once.
    DngBytes preview;
    for (int32_t i = 0; i < o.previewWidth * o.previewHeight; ++i) {
        preview.insert(preview.end(), {255, 0, 255});
    }

    std::vector<double> matrix;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            matrix.push_back(o.response[static_cast<std::size_t>(r)] * kRgbFromXyz[r][c]);
        }
    }
    std::vector<Entry> ifd0 = {
        Long(0x00FE, {1}),
        Long(0x0100, {static_cast<uint32_t>(o.previewWidth)}),
        Long(0x0101, {static_cast<uint32_t>(o.previewHeight)}),
        Short(0x0102, {8, 8, 8}),
        Short(0x0103, {1}),
        Short(0x0106, {2}),
        Ascii(0x010F, o.make),
        Ascii(0x0110, o.model),
        Long(0x0111, {0}),  // preview strip
        Short(0x0112, {o.orientation}),
        Short(0x0115, {3}),
        Long(0x0116, {static_cast<uint32_t>(o.previewHeight)}),
        Long(0x0117, {static_cast<uint32_t>(preview.size())}),
        Short(0x011C, {1}),
        Ascii(0x0132, "2024:05:06 07:08:09"),
        Long(0x014A, {0}),  // SubIFDs: the raw directory
        Long(0x8769, {0}),  // Exif IFD
        Long(0x8825, {0}),  // GPS IFD
        Byte(0xC612, {1, 4, 0, 0}),
        Byte(0xC613, {1, 1, 0, 0}),
        Ascii(0xC614, o.make + " " + o.model),
        Rational(0xC621, matrix, true),
        Rational(0xC628, {o.response[0], o.response[1], o.response[2]}),
        Short(0xC65A, {21}),  // D65
    };
    // The raw directory, once to size it and once with the offset of its strip known.
    const uint32_t storedHeight =
        o.claimedHeight != 0 ? o.claimedHeight : static_cast<uint32_t>(o.height);
    auto rawDirectory = [&](uint32_t rawAt) {
        std::vector<uint32_t> offsets(std::max(o.stripEntries, 1u), rawAt);
        std::vector<uint32_t> counts(offsets.size(), 0);
        counts.front() = static_cast<uint32_t>(raw.size());
        return std::vector<Entry>{
            Long(0x00FE, {0}),
            Long(0x0100, {o.claimedWidth != 0 ? o.claimedWidth : static_cast<uint32_t>(o.width)}),
            Long(0x0101, {storedHeight}),
            Short(0x0102, {o.claimedBitsPerSample}),
            Short(0x0103, {o.compression}),
            Short(0x0106, {32803}),
            Long(0x0111, offsets),
            Short(0x0115, {1}),
            Long(0x0116, {storedHeight}),
            Long(0x0117, counts),
            Short(0x011C, {1}),
            Short(0x828D, {2, 2}),
            Byte(0x828E, {0, 1, 1, 2}),
            Short(0xC61A, {o.black}),
            Long(0xC61D, {white}),
        };
    };
    std::vector<Entry> rawIfd = rawDirectory(0);
    std::vector<Entry> exif = {
        Rational(0x829A, {1.0 / 125}, false, 1000000),
        Rational(0x829D, {2.8}),
        Short(0x8827, {200}),
        Ascii(0x9003, "2024:05:06 07:08:09"),
        Rational(0x920A, {50}),
        Ascii(0xA434, "Lumora 50mm F2.8"),
    };
    std::vector<Entry> gps = {
        Byte(0x0000, {2, 3, 0, 0}), Ascii(0x0001, "N"),           Rational(0x0002, {48, 51, 30}),
        Ascii(0x0003, "E"),         Rational(0x0004, {2, 21, 8}),
    };

    // Directories first, as cameras write them, then the preview and the raw data.
    const std::size_t ifd0At = 8;
    const std::size_t exifAt = ifd0At + DirectorySize(ifd0);
    const std::size_t gpsAt = exifAt + DirectorySize(exif);
    const std::size_t rawIfdAt = gpsAt + DirectorySize(gps);
    const std::size_t previewAt = rawIfdAt + DirectorySize(rawIfd);
    const std::size_t rawAt = previewAt + preview.size() + preview.size() % 2;

    const uint32_t rawOffset = o.claimedRawOffset >= 0 ? static_cast<uint32_t>(o.claimedRawOffset)
                                                       : static_cast<uint32_t>(rawAt);
    rawIfd = rawDirectory(rawOffset);

    DngBytes out(o.magic.begin(), o.magic.end());
    Put32(out, static_cast<uint32_t>(ifd0At));
    auto fields = WriteDirectory(out, ifd0);
    auto fieldOf = [&](const std::vector<Entry>& entries, const std::vector<std::size_t>& at,
                       uint16_t tag) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].tag == tag) {
                return at[i];
            }
        }
        return std::size_t{0};
    };
    Set32(out, fieldOf(ifd0, fields, 0x0111), static_cast<uint32_t>(previewAt));
    Set32(out, fieldOf(ifd0, fields, 0x014A), static_cast<uint32_t>(rawIfdAt));
    Set32(out, fieldOf(ifd0, fields, 0x8769), static_cast<uint32_t>(exifAt));
    Set32(out, fieldOf(ifd0, fields, 0x8825), static_cast<uint32_t>(gpsAt));
    WriteDirectory(out, exif);
    WriteDirectory(out, gps);
    WriteDirectory(out, rawIfd);
    out.insert(out.end(), preview.begin(), preview.end());
    if (out.size() % 2 != 0) {
        out.push_back(0);
    }
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

// The camera raw shot that tests put beside rendered photos: 96 x 64 photosites of a smooth
// colour ramp (red across, green down).
inline DngOptions RampShot() {
    DngOptions o;
    o.width = 96;
    o.height = 64;
    o.scene = [](int32_t x, int32_t y) { return std::array<double, 3>{x / 120.0, y / 80.0, 0.3}; };
    return o;
}

// MakeDng(o) written to `path`; false when the file could not be written.
inline bool WriteDng(const std::string& path, const DngOptions& o = RampShot()) {
    const DngBytes bytes = MakeDng(o);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// sRGB encoding of a linear value, as an 8-bit level.
inline int SrgbLevel(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double e =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(e * 255));
}

}  // namespace Tq::Test
