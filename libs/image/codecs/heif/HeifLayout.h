#pragma once

// What decoding the primary image of a HEIF file costs, read from its boxes before libheif
// decodes anything. libheif sizes a derived image by the item's own data: a grid (`grid`) and
// an overlay (`iovl`) get a canvas of their declared output size, which the `ispe` that libheif
// reports for the handle does not bound. Internal to libs/image.

#include <cstdint>
#include <optional>
#include <string>

#include "libs/image/metadata/MetadataBlocks.h"

namespace Tq::Image::Detail {

// Tiles of a grid that libheif decodes at once (set on every context we read with).
inline constexpr int kHeifTileThreads = 4;

struct HeifDecodeCost {
    int64_t width = 0;   // the primary image as decoded, before its transformations
    int64_t height = 0;  // (a grid's or overlay's canvas, a coded image's `ispe`)
    int64_t bytes = 0;   // held at the peak, -1 when past any budget
};

// The cost of decoding the primary image of `data`, or nullopt with `reason` set when the boxes
// that say it are missing, damaged or circular. Follows identity (`iden`) items; counts a
// derived image's canvas with its transformations, the inputs decoded while it is held and an
// alpha image decoded beside it.
std::optional<HeifDecodeCost> HeifPrimaryCost(ByteView data, std::string& reason);

}  // namespace Tq::Image::Detail
