// The parsers of raw metadata blocks, which take bytes straight from files. The first byte of an
// input picks the parser; the rest is the block.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "libs/image/metadata/MetadataBlocks.h"

using namespace Tq::Image::Detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return -1;
    }
    const ByteView block(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            const ByteView exif = StripExifPrefix(block);
            const int orientation = ExifOrientation(exif);
            if (orientation < 1 || orientation > 8) {
                __builtin_trap();
            }
            (void)UprightExif(exif, 640, 480, orientation != 1);
            (void)UprightExif(exif, 1, 70000, false);
            break;
        }
        case 1:
            (void)IccFits(block, false);
            (void)IccFits(block, true);
            break;
        case 2:
            (void)IptcFromPhotoshop(block);
            break;
        default:
            (void)DecodeRawProfileText(
                std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
            break;
    }
    return 0;
}
