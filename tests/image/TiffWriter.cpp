/*
 * Builds a TIFF in one pass: the tags are set first, then each strip or tile is filled from the
 * caller's sample function and handed to libtiff to encode. Strips and tiles share the same loops,
 * since a strip is treated as a block as wide as the image. The first block that fails ends the
 * loops, and the file is closed either way.
 */
#include "TiffWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tq::Image::Test {

bool WriteTiffLayout(const std::string& path, const TiffWriteLayout& c, uint32_t width,
                     uint32_t height,
                     const std::function<uint32_t(uint32_t, uint32_t, int)>& sample) {
    // "b" and "l" fix the file's byte order whatever the host's; libtiff swaps 16-bit samples on
    // the way out.
    TIFF* tif = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
    if (tif == nullptr) {
        return false;
    }
    const auto samples = static_cast<uint16_t>(c.colours + (c.extra != 0 ? 1 : 0));
    const bool jpeg = c.compression == COMPRESSION_JPEG;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 c.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // Set before the JPEG and predictor tags below: libtiff knows those only once their codec is
    // chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
    const uint16_t photometric = c.colours == 1 ? PHOTOMETRIC_MINISBLACK
                                 : jpeg         ? PHOTOMETRIC_YCBCR
                                                : PHOTOMETRIC_RGB;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (jpeg) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        if (photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // libtiff converts
        }
    }
    if (c.predictor) {
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (c.extra != 0) {
        const uint16_t extra[] = {c.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // With 16-pixel tiles a 37-wide image has tiles at x0 = 0, 16 and 32, the last with 5 real
    // columns and 11 repeated ones. For strips the x0 loop runs once.
    const uint32_t blockWidth = c.tiled ? c.tileSize : width;
    const uint32_t blockHeight = c.tiled               ? c.tileSize
                                 : c.rowsPerStrip == 0 ? height
                                                       : c.rowsPerStrip;
    if (c.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tileSize);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, blockHeight);
    }
    // RGBA gives 4 planes of 1 sample per pixel when separate, else 1 plane of 4.
    const uint16_t planes = c.separate ? samples : 1;
    const uint16_t perPixel = c.separate ? 1 : samples;
    const std::size_t sampleBytes = c.bits / 8u;
    std::vector<uint8_t> block;
    bool ok = true;
    for (uint16_t plane = 0; plane < planes && ok; ++plane) {
        for (uint32_t y0 = 0; y0 < height && ok; y0 += blockHeight) {
            for (uint32_t x0 = 0; x0 < width && ok; x0 += blockWidth) {
                // A strip holds only the rows left; a tile is whole, its outside repeating the
                // image's edge (as encoders do, so that JPEG's blocks stay smooth).
                const uint32_t rows = c.tiled ? blockHeight : std::min(blockHeight, height - y0);
                // Refilled for every block, also because libtiff may swap the bytes of the buffer
                // it is given in place.
                block.assign(std::size_t{blockWidth} * rows * perPixel * sampleBytes, 0);
                for (uint32_t y = 0; y < rows; ++y) {
                    for (uint32_t x = 0; x < blockWidth; ++x) {
                        for (uint16_t s = 0; s < perPixel; ++s) {
                            const uint32_t v =
                                sample(std::min(width - 1, x0 + x), std::min(height - 1, y0 + y),
                                       c.separate ? plane : s);
                            // For 16-bit RGBA in one plane and 16-wide tiles, x = 2, y = 1, s = 3
                            // gives ((16 + 2) * 4 + 3) * 2 = 150.
                            const std::size_t i =
                                ((std::size_t{y} * blockWidth + x) * perPixel + s) * sampleBytes;
                            if (sampleBytes == 1) {
                                block[i] = static_cast<uint8_t>(v);
                            } else {
                                const auto v16 = static_cast<uint16_t>(v);
                                std::memcpy(block.data() + i, &v16, 2);  // native order
                            }
                        }
                    }
                }
                const auto size = static_cast<tmsize_t>(block.size());
                // Both calls return the bytes taken, or -1 on failure.
                ok = c.tiled ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, plane),
                                                    block.data(), size) == size
                             : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, plane),
                                                     block.data(), size) == size;
            }
        }
    }
    // The flush comes first in the condition so that it runs even after a failed block. TIFFClose
    // returns nothing, so a late write error has to be caught here.
    ok = TIFFFlush(tif) != 0 && ok;
    TIFFClose(tif);
    return ok;
}

}  // namespace Tq::Image::Test
