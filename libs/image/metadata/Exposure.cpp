// Exposure data through exiv2's EXIF parser, which checks every offset of the block.

#include "libs/image/Exposure.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2 0.27 hands out auto_ptr

namespace Tq::Image {

namespace {

// Turns a raw EXIF block into the camera, lens, exposure time, aperture, ISO and date fields of an
// Exposure. ReadExposure decodes the block into one ExifData, and the helpers look tags up there
// through Find, which treats a tag without values as absent so that element 0 can be read
// afterwards. A tag that is missing or of an unexpected type leaves just its own field empty,
// while an exception from exiv2 empties the whole result. The pointer from Find points into the
// ExifData and must not outlive it.
const Exiv2::Exifdatum* Find(const Exiv2::ExifData& data, const char* key) {
    const auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() || it->count() == 0 ? nullptr : &*it;
}

// An ASCII tag up to its first NUL, without the spaces that cameras pad it with.
std::string Text(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* datum = Find(data, key);
    if (datum == nullptr || datum->typeId() != Exiv2::asciiString) {
        return {};
    }
    std::string text = datum->toString();
    text = text.substr(0, text.find('\0'));
    // Taking unsigned char keeps bytes above 0x7F, such as UTF-8 letters, from turning negative
    // and counting as blanks.
    const auto isBlank = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    // With nothing but blanks, first is the end and last the beginning, so the test fails and the
    // text is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::optional<Exposure::Ratio> Positive(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* datum = Find(data, key);
    if (datum == nullptr) {
        return std::nullopt;
    }
    const Exiv2::TypeId type = datum->typeId();
    if (type == Exiv2::unsignedRational) {
        const Exiv2::URational r = datum->value().toRational(0);
        if (r.first == 0 || r.second == 0) {
            return std::nullopt;
        }
        return Exposure::Ratio{static_cast<int64_t>(r.first), static_cast<int64_t>(r.second)};
    }
    if (type == Exiv2::signedRational) {
        const Exiv2::Rational r = datum->value().toRational(0);
        // Equal signs cancel out: -1/-60 passes and becomes 1/60, while -1/60 is refused.
        if (r.first == 0 || r.second == 0 || (r.first < 0) != (r.second < 0)) {
            return std::nullopt;
        }
        // Widened before abs, because the magnitude of the lowest 32-bit value does not fit in 32
        // bits.
        return Exposure::Ratio{std::abs(static_cast<int64_t>(r.first)),
                               std::abs(static_cast<int64_t>(r.second))};
    }
    return std::nullopt;
}

std::optional<uint32_t> Count(const Exiv2::ExifData& data, const char* key) {
    const Exiv2::Exifdatum* datum = Find(data, key);
    if (datum == nullptr ||
        (datum->typeId() != Exiv2::unsignedShort && datum->typeId() != Exiv2::unsignedLong)) {
        return std::nullopt;
    }
    const long value = datum->toLong(0);
    // Zero counts as no value; the upper bound matters where long has 64 bits, and keeps the cast
    // below lossless.
    if (value <= 0 || value > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

Exposure ReadExposure(std::span<const uint8_t> exif) {
    Exposure out;
    // A TIFF header alone takes 8 bytes, and the size is handed to the parser as 32 bits.
    if (exif.size() < 8 || exif.size() > std::numeric_limits<uint32_t>::max()) {
        return out;
    }
    try {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, exif.data(), static_cast<uint32_t>(exif.size()));
        const std::string make = Text(data, "Exif.Image.Make");
        const std::string model = Text(data, "Exif.Image.Model");
        // "Canon" + "Canon EOS R5" reads "Canon EOS R5"; "NIKON CORPORATION" + "NIKON D850"
        // keeps both, since the model does not begin with the whole make.
        if (model.empty()) {
            out.camera = make;
        } else if (make.empty() || model.compare(0, make.size(), make) == 0) {
            out.camera = model;
        } else {
            out.camera = make + " " + model;
        }
        out.lens = Text(data, "Exif.Photo.LensModel");
        out.exposureTime = Positive(data, "Exif.Photo.ExposureTime");
        out.fNumber = Positive(data, "Exif.Photo.FNumber");
        out.iso = Count(data, "Exif.Photo.ISOSpeedRatings");
        out.date = Text(data, "Exif.Photo.DateTimeOriginal");
        // Falls back to the file's general date when the capture date is missing or blank.
        if (out.date.empty()) {
            out.date = Text(data, "Exif.Image.DateTime");
        }
    } catch (const std::exception&) {
        // A fresh Exposure, so fields filled before the exception are dropped too.
        return {};
    }
    return out;
}

}  // namespace Tq::Image
