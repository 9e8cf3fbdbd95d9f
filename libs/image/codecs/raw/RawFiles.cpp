// Telling a camera raw file from a TIFF. Most raw formats begin as a TIFF does, and their first
// directory is often a small preview: read as a TIFF, the preview would pass for the photo.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "libs/image/codecs/raw/RawCodec.h"

namespace Tq::Image::Detail {

namespace {

constexpr uint16_t kNewSubfileType = 0x00FE;
constexpr uint16_t kImageWidth = 0x0100;
constexpr uint16_t kImageLength = 0x0101;
constexpr uint16_t kBitsPerSample = 0x0102;
constexpr uint16_t kCompression = 0x0103;
constexpr uint16_t kPhotometric = 0x0106;
constexpr uint16_t kStripOffsets = 0x0111;
constexpr uint16_t kSamplesPerPixel = 0x0115;
constexpr uint16_t kRowsPerStrip = 0x0116;
constexpr uint16_t kStripByteCounts = 0x0117;
constexpr uint16_t kTileWidth = 0x0142;
constexpr uint16_t kTileLength = 0x0143;
constexpr uint16_t kTileOffsets = 0x0144;
constexpr uint16_t kTileByteCounts = 0x0145;
constexpr uint16_t kPlanarConfiguration = 0x011C;
constexpr uint16_t kSubIfds = 0x014A;
constexpr uint16_t kDngVersion = 0xC612;

constexpr uint16_t kPhotometricCfa = 32803;
constexpr uint16_t kPhotometricLinearRaw = 34892;

// Makers' raw compressions: Nikon, Sony, Pentax, Panasonic, Kodak (and the like).
bool IsRawCompression(uint32_t compression) {
    switch (compression) {
        case 262:
        case 32767:
        case 32769:
        case 32770:
        case 34316:
        case 34713:
        case 65000:
        case 65535:
            return true;
        default:
            return false;
    }
}

// Bounds on the walk: a file may link its directories into a loop or claim millions of them.
constexpr int kMaxDirectories = 32;
constexpr uint32_t kMaxEntries = 1024;
constexpr uint32_t kMaxArray = 1 << 16;

// The TIFF magic numbers (bytes 2 and 3, in the file's byte order) of the bodies walked: TIFF's
// 42, and the makers' own over a TIFF body: Olympus ("RO", "RS", "OR" big-endian) and
// Panasonic ("U").
bool IsTiffBodyMagic(uint32_t magic) {
    return magic == 42 || magic == 0x4F52 || magic == 0x5352 || magic == 0x0055;
}

// What uncompressed raw data of a DNG may hold past the bytes its directory describes: row and
// strip padding, never a sample wider than the stated depth (16-bit data that claims 12 or 14
// bits holds a sixth or more too much, and LibRaw would unpack it to noise).
uint64_t DngSlack(uint64_t needed, uint64_t strips) {
    return needed / 64 + 2 * strips;
}

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
};

struct Directory {
    std::vector<Entry> entries;
    const Entry* Find(uint16_t tag) const {
        for (const Entry& e : entries) {
            if (e.tag == tag) {
                return &e;
            }
        }
        return nullptr;
    }
};

class TiffReader {
  public:
    TiffReader(const ReadAt& read, uint64_t fileSize, bool bigEndian)
        : read_(read), size_(fileSize), big_(bigEndian) {}

    uint32_t U16(const uint8_t* p) const {
        return big_ ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
    }
    uint32_t U32(const uint8_t* p) const {
        return big_ ? Be32(p)
                    : static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                          static_cast<uint32_t>(p[1]) << 8 | p[0];
    }

    bool ReadExact(uint64_t offset, uint8_t* buffer, std::size_t size) const {
        return offset < size_ && size <= size_ - offset && read_(offset, buffer, size) == size;
    }

    // The directory at `offset` and the offset of the next one (0 for none).
    bool ReadDirectory(uint64_t offset, Directory& dir, uint32_t& next) const {
        uint8_t count[2];
        if (!ReadExact(offset, count, 2)) {
            return false;
        }
        const uint32_t n = U16(count);
        if (n == 0 || n > kMaxEntries) {
            return false;
        }
        std::vector<uint8_t> raw(n * 12u + 4u);
        if (!ReadExact(offset + 2, raw.data(), n * 12u)) {
            return false;
        }
        // A directory at the very end may lack its next-offset field.
        next = ReadExact(offset + 2 + n * 12u, raw.data() + n * 12u, 4) ? U32(raw.data() + n * 12u)
                                                                        : 0;
        dir.entries.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = raw.data() + i * 12u;
            Entry& e = dir.entries[i];
            e.tag = static_cast<uint16_t>(U16(p));
            e.type = static_cast<uint16_t>(U16(p + 2));
            e.count = U32(p + 4);
            std::copy(p + 8, p + 12, e.value);
        }
        return true;
    }

    // The unsigned values of a SHORT, LONG or IFD entry, at most kMaxArray; empty for another
    // type or when they cannot be read.
    std::vector<uint64_t> Values(const Entry& e) const {
        const std::size_t width = e.type == 3 ? 2 : (e.type == 4 || e.type == 13) ? 4 : 0;
        if (width == 0 || e.count == 0 || e.count > kMaxArray) {
            return {};
        }
        const std::size_t bytes = width * e.count;
        std::vector<uint8_t> data(bytes);
        if (bytes <= 4) {
            std::copy(e.value, e.value + bytes, data.begin());
        } else if (!ReadExact(U32(e.value), data.data(), bytes)) {
            return {};
        }
        std::vector<uint64_t> values(e.count);
        for (std::size_t i = 0; i < e.count; ++i) {
            values[i] = width == 2 ? U16(&data[i * 2]) : U32(&data[i * 4]);
        }
        return values;
    }

    uint64_t First(const Directory& dir, uint16_t tag, uint64_t fallback) const {
        const Entry* e = dir.Find(tag);
        if (e == nullptr) {
            return fallback;
        }
        const auto values = Values(*e);
        return values.empty() ? fallback : values.front();
    }

    uint64_t FileSize() const { return size_; }

  private:
    const ReadAt& read_;
    uint64_t size_;
    bool big_;
};

// A byte range [begin, end) of the file that a directory takes.
struct Span {
    uint64_t begin;
    uint64_t end;
};

// Checks the directory of the raw data against the file; the reason when it lies. `dng`: the
// file is a DNG (whatever its magic), whose BitsPerSample and strip layout are the stored ones,
// so they are held to the bytes exactly; other makers' files get only the checks that no camera
// can fail. `directories`: every directory read, which no strip may overlap.
std::string Damage(const TiffReader& tiff, const Directory& dir, bool dng,
                   const std::vector<Span>& directories) {
    const bool tiled = dir.Find(kTileOffsets) != nullptr;
    const Entry* offsetsEntry = dir.Find(tiled ? kTileOffsets : kStripOffsets);
    const Entry* countsEntry = dir.Find(tiled ? kTileByteCounts : kStripByteCounts);
    const uint64_t width = tiff.First(dir, kImageWidth, 0);
    const uint64_t height = tiff.First(dir, kImageLength, 0);
    if (width == 0 || height == 0) {
        return "its raw data has no size";
    }
    if (offsetsEntry == nullptr || countsEntry == nullptr) {
        return {};
    }
    const std::string unit = tiled ? "tile" : "strip";
    if (offsetsEntry->count != countsEntry->count) {
        return "its raw data lists " + std::to_string(offsetsEntry->count) + " " + unit +
               " offsets but " + std::to_string(countsEntry->count) + " " + unit + " sizes";
    }
    if (offsetsEntry->count > kMaxArray) {
        return "its raw data is listed in " + std::to_string(offsetsEntry->count) + " " + unit +
               "s, more than the " + std::to_string(kMaxArray) + " this program reads";
    }
    const uint64_t samples = tiff.First(dir, kSamplesPerPixel, 1);
    const uint64_t planes = tiff.First(dir, kPlanarConfiguration, 1) == 2 ? samples : 1;
    const uint64_t tw = tiled ? tiff.First(dir, kTileWidth, 0) : width;
    const uint64_t th = tiled ? tiff.First(dir, kTileLength, 0)
                              : std::min(tiff.First(dir, kRowsPerStrip, height), height);
    if (dng && tw != 0 && th != 0 && samples != 0 && samples <= 8) {
        const uint64_t pieces = (width + tw - 1) / tw * ((height + th - 1) / th) * planes;
        if (pieces != offsetsEntry->count) {
            return "its raw data is listed in " + std::to_string(offsetsEntry->count) + " " + unit +
                   "s, but its directory describes " + std::to_string(pieces);
        }
    }
    const auto offsets = tiff.Values(*offsetsEntry);
    const auto counts = tiff.Values(*countsEntry);
    if (offsets.empty() || offsets.size() != counts.size()) {
        return dng ? "its list of raw data " + unit + "s cannot be read" : std::string();
    }
    uint64_t end = 0;
    uint64_t total = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        end = std::max(end, offsets[i] + counts[i]);
        total += counts[i];
        if (counts[i] == 0) {
            continue;
        }
        if (offsets[i] < 8) {
            return "its raw data begins at byte " + std::to_string(offsets[i]) +
                   ", inside the file's header";
        }
        for (const Span& d : directories) {
            if (offsets[i] < d.end && d.begin < offsets[i] + counts[i]) {
                return "its raw data begins at byte " + std::to_string(offsets[i]) +
                       ", over the file's directory at byte " + std::to_string(d.begin);
            }
        }
    }
    if (end > tiff.FileSize()) {
        return "the file is cut short: its raw data runs to byte " + std::to_string(end) +
               " but the file has " + std::to_string(tiff.FileSize()) + " bytes";
    }
    const Entry* bitsEntry = dir.Find(kBitsPerSample);
    const uint64_t bits = tiff.First(dir, kBitsPerSample, 16);
    if (bitsEntry != nullptr && (bits == 0 || bits > 32)) {
        return "its raw data has samples of " + std::to_string(bits) + " bits";
    }
    // Only uncompressed data has a size to check: the claimed sides must fit in the bytes.
    if (tiff.First(dir, kCompression, 1) != 1) {
        return {};
    }
    // Past these LibRaw's 16-bit sides and the byte budget refuse the file anyway.
    if (samples == 0 || samples > 8 || width > 65535 || height > 65535) {
        return {};
    }
    uint64_t needed = (width * samples * bits + 7) / 8 * height;
    if (tiled) {
        if (tw == 0 || th == 0 || tw > 65535 || th > 65535) {
            return {};
        }
        needed =
            (width + tw - 1) / tw * ((height + th - 1) / th) * ((tw * samples * bits + 7) / 8 * th);
    }
    if (total < needed || (dng && total > needed + DngSlack(needed, offsets.size()))) {
        return "its raw data claims " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels of " + std::to_string(bits) + " bits, which take " +
               std::to_string(needed) + " bytes, but holds " + std::to_string(total);
    }
    return {};
}

}  // namespace

TiffRawScan ScanTiff(const ReadAt& read, uint64_t fileSize) {
    TiffRawScan scan;
    uint8_t header[8];
    if (fileSize < 8 || read(0, header, 8) != 8) {
        return scan;
    }
    const bool big = header[0] == 'M';
    if (!(header[0] == header[1] && (header[0] == 'I' || header[0] == 'M'))) {
        return scan;
    }
    const TiffReader tiff(read, fileSize, big);
    if (!IsTiffBodyMagic(tiff.U16(header + 2))) {
        return scan;  // BigTIFF: no camera writes raw files as such
    }
    // Directories to visit: IFD0 and its chain, and every SubIFD, each once.
    std::vector<uint64_t> pending{tiff.U32(header + 4)};
    std::vector<uint64_t> seen;
    std::vector<Span> directories{{0, 8}};
    std::vector<Directory> rawDirectories;
    bool first = true;
    bool dng = false;
    while (!pending.empty() && static_cast<int>(seen.size()) < kMaxDirectories) {
        const uint64_t offset = pending.back();
        pending.pop_back();
        if (offset == 0 || std::find(seen.begin(), seen.end(), offset) != seen.end()) {
            continue;
        }
        seen.push_back(offset);
        Directory dir;
        uint32_t next = 0;
        if (!tiff.ReadDirectory(offset, dir, next)) {
            break;
        }
        directories.push_back({offset, offset + 2 + 12 * uint64_t{dir.entries.size()} + 4});
        if (first) {
            first = false;
            dng = dir.Find(kDngVersion) != nullptr;
            // A first directory that says it is a reduced-resolution copy: the photo is
            // elsewhere, in a form a TIFF reader does not know.
            if (dir.Find(kDngVersion) != nullptr || (tiff.First(dir, kNewSubfileType, 0) & 1)) {
                scan.cameraRaw = true;
            }
        }
        const uint64_t photometric = tiff.First(dir, kPhotometric, 0);
        const bool rawData = photometric == kPhotometricCfa || photometric == kPhotometricLinearRaw;
        if (rawData || IsRawCompression(static_cast<uint32_t>(tiff.First(dir, kCompression, 1)))) {
            scan.cameraRaw = true;
        }
        if (rawData) {
            rawDirectories.push_back(dir);
        }
        if (next != 0) {
            pending.push_back(next);
        }
        if (const Entry* sub = dir.Find(kSubIfds)) {
            for (const uint64_t child : tiff.Values(*sub)) {
                pending.push_back(child);
            }
        }
    }
    // Checked once every directory is known, so that a strip over a later one is seen.
    for (const Directory& dir : rawDirectories) {
        if (scan.damage = Damage(tiff, dir, dng, directories); !scan.damage.empty()) {
            break;
        }
    }
    return scan;
}

}  // namespace Tq::Image::Detail
