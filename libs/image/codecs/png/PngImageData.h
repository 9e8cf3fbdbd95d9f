#pragma once

// The image data of a PNG file: rows filtered as libpng's writer filters them and compressed in
// pieces on several threads into the one zlib stream that the IDAT chunks carry. Internal to
// libs/image.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "libs/image/metadata/MetadataBlocks.h"

namespace Tq::Image::Detail {

// Filtered bytes in one compressed piece (whole rows, at least one): large enough that starting
// without the previous piece's data and the flush at the end cost next to nothing, small enough
// that a photo gives every core several pieces. An image of fewer bytes is one piece, written on
// the calling thread. Fixed by size, never by the number of cores, so that the file's bytes are the
// same on every machine.
constexpr std::size_t kPngPieceBytes = std::size_t{1} << 20;

struct PngRows {
    int32_t width = 0;  // at least 1
    int32_t height = 0;
    int bytesPerPixel = 1;  // 1 to 8: 1 to 4 8-bit samples, or 1 to 4 16-bit ones
    // Adaptive filters for every row, else the None filter (palette images, as libpng does).
    bool filtered = true;
    // Writes row y in PNG sample order (width * bytesPerPixel bytes) to `out`. Called on several
    // threads at once.
    std::function<void(int32_t y, uint8_t* out)> row;
};

// Filters and compresses `rows` at libdeflate `level` into one zlib stream, handed to `sink` in
// order on the calling thread (one part per piece of `pieceBytes`). `threads` 0 means
// DeflateThreads(pieces). The bytes never depend on `threads`. Rethrows what `row` or `sink`
// throws; std::bad_alloc, or std::runtime_error when zlib fails.
void DeflatePngRows(const PngRows& rows, int level, const std::function<void(ByteView)>& sink,
                    std::size_t pieceBytes = kPngPieceBytes, unsigned threads = 0);

}  // namespace Tq::Image::Detail
