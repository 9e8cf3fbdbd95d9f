#pragma once

// Metadata through exiv2, for the formats whose codec cannot carry it itself. Internal to
// libs/image.

#include <string>

#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image::Detail {

using Tq::Raster::ImageMetadata;

// exiv2: the metadata of a TIFF file held in memory (empty when exiv2 cannot parse it), and a
// TIFF file with `metadata` added.
ImageMetadata ReadTiffMetadata(ByteView file);
Bytes AddTiffMetadata(const std::string& path, ByteView file, const OutgoingMetadata& metadata);

// The EXIF of a camera raw file that stays true of its developed image, read by exiv2: camera,
// lens, exposure, date and GPS, orientation 1 (the development turns the pixels). Empty when
// exiv2 cannot read the file.
Bytes ReadRawExif(ByteView file);

}  // namespace Tq::Image::Detail
