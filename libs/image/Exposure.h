#pragma once

// The exposure data that a photo's EXIF block records: camera, lens, exposure time, aperture,
// ISO and the date it was taken.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Tq::Image {

struct Exposure {
    struct Ratio {
        int64_t numerator = 0;
        int64_t denominator = 1;  // never 0
        double Value() const {
            return static_cast<double>(numerator) / static_cast<double>(denominator);
        }
    };
    std::string camera;  // make and model, the make left out when the model already names it
    std::string lens;
    std::optional<Ratio> exposureTime;  // seconds, > 0
    std::optional<Ratio> fNumber;       // > 0
    std::optional<uint32_t> iso;        // > 0
    std::string date;                   // as recorded: "YYYY:MM:DD HH:MM:SS"
    bool Empty() const {
        return camera.empty() && lens.empty() && !exposureTime && !fNumber && !iso && date.empty();
    }
};

// Reads the exposure data of a TIFF-structured EXIF block (no "Exif\0\0" prefix). A block that
// cannot be parsed, and tags of the wrong kind or with a zero or negative value, give nothing.
Exposure ReadExposure(std::span<const uint8_t> exif);

}  // namespace Tq::Image
