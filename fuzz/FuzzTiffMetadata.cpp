// exiv2 reading the metadata of a TIFF file held in memory, as TIFF inputs are read.

#include <cstddef>
#include <cstdint>

#include "libs/image/metadata/Exiv2Metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    (void)Tq::Image::Detail::ReadTiffMetadata(Tq::Image::Detail::ByteView(data, size));
    return 0;
}
