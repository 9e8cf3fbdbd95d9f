#pragma once

// Camera raw files: telling them from TIFF files (RawFiles.cpp, used by SniffWithContent),
// developing them through LibRaw (RawCodec.cpp); their metadata: metadata/Exiv2Metadata.h.
// Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "libs/image/codecs/Codecs.h"

namespace Tq::Image::Detail {

// What the directories of a classic TIFF file say about it.
struct TiffRawScan {
    // A camera raw file: DNGVersion, a directory of mosaic (CFA) or linear raw data, a
    // maker's raw compression, or a first directory marked as a reduced-resolution preview
    // (the main image lies elsewhere: never to be taken for the photo).
    bool cameraRaw = false;
    // When the directory of the raw data (a mosaic or linear raw) cannot describe the file: its
    // strips or tiles run past the end of the file or over its header or a directory, their
    // offset and size lists differ in length or are too long to read, the samples have no depth,
    // or they hold fewer bytes than the size claims uncompressed. In a DNG (which says what it
    // stores) also: more bytes than the size and depth take, or another count of strips or tiles
    // than the directory describes. Empty when nothing is wrong, or nothing can be checked.
    std::string damage;
};

// Walks the directories of a file whose first bytes are classic TIFF's, or a TIFF body under
// Olympus' or Panasonic's magic number (IFD0 and its chain, their SubIFDs), reading only those
// (a few KiB). `fileSize` bounds every offset. Never throws
// for bad content; a directory that cannot be read ends the walk.
TiffRawScan ScanTiff(const ReadAt& read, uint64_t fileSize);

// Develops the camera raw file `data` (the whole file) with LibRaw; see Variety::LoadImageFile.
Bitmap DecodeRaw(const InputFile& file, ByteView data, RawDevelop develop, LoadContext& load);

}  // namespace Tq::Image::Detail
