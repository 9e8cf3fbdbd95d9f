// TIFF metadata through exiv2, on files held in memory: read from an input, added to an output
// that Qt has encoded.

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "libs/common/TqException.h"
#include "libs/image/io/Errors.h"
#include "libs/image/metadata/Exiv2Metadata.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2 0.27 hands out auto_ptr

namespace Tq::Image::Detail {

namespace {

std::mutex xmpToolkit;

void LockXmp(void*, bool lock) {
    if (lock) {
        xmpToolkit.lock();
    } else {
        xmpToolkit.unlock();
    }
}

// exiv2's XMP toolkit is shared by all threads and must be told how to lock; its warnings would
// otherwise go to stderr, in the middle of a batch's output.
void InitialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(LockXmp, nullptr);
    });
}

// IFD0 tags that describe a TIFF file's own pixel layout or hold blocks carried separately
// (ICC profile, XMP, IPTC, Photoshop resources): they belong to the file they were read from,
// never to the EXIF that travels to another file.
bool IsStructureTag(uint16_t tag) {
    switch (tag) {
        case 0x00FE:
        case 0x00FF:  // NewSubfileType, SubfileType
        case 0x0100:
        case 0x0101:  // ImageWidth, ImageLength
        case 0x0102:
        case 0x0103:  // BitsPerSample, Compression
        case 0x0106:
        case 0x0107:  // PhotometricInterpretation, Thresholding
        case 0x010A:
        case 0x0111:  // FillOrder, StripOffsets
        case 0x0115:
        case 0x0116:  // SamplesPerPixel, RowsPerStrip
        case 0x0117:
        case 0x011C:  // StripByteCounts, PlanarConfiguration
        case 0x013D:
        case 0x0140:  // Predictor, ColorMap
        case 0x0142:
        case 0x0143:  // TileWidth, TileLength
        case 0x0144:
        case 0x0145:  // TileOffsets, TileByteCounts
        case 0x014A:
        case 0x014C:  // SubIFDs, InkSet
        case 0x0152:
        case 0x0153:  // ExtraSamples, SampleFormat
        case 0x0154:
        case 0x0155:  // SMinSampleValue, SMaxSampleValue
        case 0x015B:
        case 0x0200:  // JPEGTables, JPEGProc
        case 0x0201:
        case 0x0202:  // JPEGInterchangeFormat, its length
        case 0x0211:
        case 0x0212:  // YCbCrCoefficients, YCbCrSubSampling
        case 0x0213:  // YCbCrPositioning
        case 0x02BC:  // XMLPacket
        case 0x83BB:  // IPTC-NAA
        case 0x8649:  // Photoshop image resources
        case 0x8773:  // InterColorProfile
            return true;
        default:
            return false;
    }
}

void EraseStructure(Exiv2::ExifData& exif) {
    for (auto at = exif.begin(); at != exif.end();) {
        if (at->groupName() == "Image" && IsStructureTag(at->tag())) {
            at = exif.erase(at);
        } else {
            ++at;
        }
    }
}

}  // namespace

ImageMetadata ReadTiffMetadata(ByteView file) {
    InitialiseExiv2();
    ImageMetadata metadata;
    // Metadata that exiv2 cannot parse is left behind: the pixels are still the image.
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (image.get() == nullptr) {
            return metadata;
        }
        image->readMetadata();

        Exiv2::ExifData& exif = image->exifData();
        auto copyTag = [&](const char* key, Bytes& out) {
            const auto at = exif.findKey(Exiv2::ExifKey(key));
            if (at != exif.end() && at->size() > 0) {
                out.resize(at->size());
                at->copy(out.data(), Exiv2::bigEndian);
            }
        };
        copyTag("Exif.Image.InterColorProfile", metadata.icc);
        // The packet as stored: exiv2 drops one that its XMP toolkit finds fault with.
        copyTag("Exif.Image.XMLPacket", metadata.xmp);
        EraseStructure(exif);
        if (!exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            metadata.exif.assign(blob.begin(), blob.end());
        }
        if (!image->iptcData().empty()) {
            const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
            if (iptc.size_ > 0) {
                metadata.iptc.assign(iptc.pData_, iptc.pData_ + iptc.size_);
            }
        }
    } catch (const std::exception&) {
        return ImageMetadata{};
    }
    return metadata;
}

namespace {

// The TIFF file with the blocks added; throws what exiv2 throws.
Bytes WithMetadata(ByteView file, const OutgoingMetadata& metadata, bool withExif) {
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    if (image.get() == nullptr) {
        throw std::runtime_error("the TIFF file could not be opened");
    }
    image->readMetadata();
    // Our tags join the file's own, which describe its pixels and stay as they are.
    if (withExif && !metadata.exif.empty()) {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, metadata.exif.data(),
                                  static_cast<uint32_t>(metadata.exif.size()));
        EraseStructure(exif);
        Exiv2::ExifData& target = image->exifData();
        for (const Exiv2::Exifdatum& datum : exif) {
            // Only the main image's tags and their sub-IFDs: the thumbnail's IFD1 would be
            // taken for a second page of the TIFF.
            if (datum.groupName() != "Thumbnail") {
                target[datum.key()] = datum.value();
            }
        }
    }
    if (!metadata.xmp.empty()) {
        // Stored as it came, without a round through exiv2's XMP toolkit, which refuses
        // packets that other programs write and read (duplicate properties, for one).
        image->writeXmpFromPacket(true);
        image->xmpData().setPacket(std::string(metadata.xmp.begin(), metadata.xmp.end()));
        image->xmpData().usePacket(true);
    }
    if (!metadata.iptc.empty()) {
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, metadata.iptc.data(),
                                      static_cast<uint32_t>(metadata.iptc.size())) == 0) {
            image->setIptcData(iptc);
        }
    }
    if (!metadata.icc.empty()) {
        Exiv2::DataBuf icc(metadata.icc.data(), static_cast<long>(metadata.icc.size()));
        image->setIccProfile(icc, true);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) {
        throw std::runtime_error("the TIFF file could not be read back");
    }
    // Copied straight out of exiv2's memory file: a read into a buffer of its own would hold
    // one more copy of the whole file (of a 16-bit photo, over 100 MB).
    const std::size_t size = io.size();
    const Exiv2::byte* data = size > 0 ? io.mmap() : nullptr;
    if (data == nullptr) {
        io.close();
        throw std::runtime_error("the TIFF file could not be read back");
    }
    Bytes result(data, data + size);
    io.munmap();
    io.close();
    return result;
}

std::string Describe(const std::exception& error) {
    if (const auto* exiv2 = dynamic_cast<const Exiv2::AnyError*>(&error);
        exiv2 != nullptr && std::string_view(error.what()).empty()) {
        return "exiv2 error " + std::to_string(exiv2->code());
    }
    return error.what();
}

}  // namespace

Bytes AddTiffMetadata(const std::string& path, ByteView file, const OutgoingMetadata& metadata) {
    InitialiseExiv2();
    try {
        return WithMetadata(file, metadata, true);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& first) {
        // EXIF that exiv2 cannot rewrite (a maker note it does not know, say) is left out
        // rather than losing the file; the other blocks still go in.
        if (metadata.exif.empty()) {
            ThrowWrite(path, "its metadata could not be added (" + Describe(first) + ")");
        }
    }
    try {
        return WithMetadata(file, metadata, false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        ThrowWrite(path, "its metadata could not be added (" + Describe(error) + ")");
    }
}

namespace {

// The tags of a camera raw file that stay true of its developed image: camera, lens, exposure
// and date (the camera's settings, not its processing), and every GPS tag. Some raw formats keep
// the exposure tags in IFD0 (TIFF/EP) rather than in the Exif IFD: they travel as Exif tags.
constexpr std::string_view kRawImageTags[] = {"Make", "Model", "DateTime", "Artist", "Copyright"};
constexpr std::string_view kRawPhotoTags[] = {"ExposureTime",
                                              "FNumber",
                                              "ExposureProgram",
                                              "ISOSpeedRatings",
                                              "SensitivityType",
                                              "RecommendedExposureIndex",
                                              "DateTimeOriginal",
                                              "DateTimeDigitized",
                                              "OffsetTime",
                                              "OffsetTimeOriginal",
                                              "OffsetTimeDigitized",
                                              "SubSecTime",
                                              "SubSecTimeOriginal",
                                              "SubSecTimeDigitized",
                                              "ShutterSpeedValue",
                                              "ApertureValue",
                                              "BrightnessValue",
                                              "ExposureBiasValue",
                                              "MaxApertureValue",
                                              "SubjectDistance",
                                              "MeteringMode",
                                              "LightSource",
                                              "Flash",
                                              "FocalLength",
                                              "FocalLengthIn35mmFilm",
                                              "WhiteBalance",
                                              "ExposureMode",
                                              "SceneCaptureType",
                                              "DigitalZoomRatio",
                                              "CameraOwnerName",
                                              "BodySerialNumber",
                                              "LensSpecification",
                                              "LensMake",
                                              "LensModel",
                                              "LensSerialNumber"};

bool Listed(std::span<const std::string_view> names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Bytes ReadRawExif(ByteView file) {
    InitialiseExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (image.get() == nullptr) {
            return {};
        }
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        Exiv2::ExifData carried;
        for (const Exiv2::Exifdatum& datum : exif) {
            const std::string group = datum.groupName();
            const std::string name = datum.tagName();
            if (group == "GPSInfo" || (group == "Photo" && Listed(kRawPhotoTags, name)) ||
                (group == "Image" && Listed(kRawImageTags, name))) {
                carried.add(datum);
            } else if (group == "Image" && Listed(kRawPhotoTags, name)) {
                const Exiv2::ExifKey key("Exif.Photo." + name);
                if (exif.findKey(key) == exif.end()) {
                    carried.add(key, &datum.value());
                }
            }
        }
        if (carried.empty()) {
            return {};
        }
        carried["Exif.Image.Orientation"] = uint16_t{1};
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, carried);
        return Bytes(blob.begin(), blob.end());
    } catch (const std::exception&) {
        // Metadata that exiv2 cannot read is left behind: the pixels are still the photo.
        return {};
    }
}

}  // namespace Tq::Image::Detail
