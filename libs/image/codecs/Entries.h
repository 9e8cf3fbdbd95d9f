#pragma once

// The entry points of the codecs as the format table (Formats.h) names them: one decoder and one
// encoder a format, all of one shape, so that a row of the table can point at them. The
// requests are defined beside the codecs (Codecs.h). Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tq::Raster {
class Bitmap;
}

namespace Tq::Image::Detail {

// Reads up to `size` bytes at `offset` of a file into `buffer`; returns the count read (fewer at
// the end of the file). May throw the read error.
using ReadAt = std::function<std::size_t(uint64_t offset, uint8_t* buffer, std::size_t size)>;

struct DecodeRequest;
struct EncodeRequest;

using Decoder = Tq::Raster::Bitmap (*)(const DecodeRequest& request);
using Encoder = void (*)(const EncodeRequest& request);

Tq::Raster::Bitmap ReadJpeg(const DecodeRequest& request);
Tq::Raster::Bitmap ReadPng(const DecodeRequest& request);
Tq::Raster::Bitmap ReadGif(const DecodeRequest& request);
Tq::Raster::Bitmap ReadTiff(const DecodeRequest& request);
Tq::Raster::Bitmap ReadBmp(const DecodeRequest& request);
Tq::Raster::Bitmap ReadWebp(const DecodeRequest& request);
Tq::Raster::Bitmap ReadHeif(const DecodeRequest& request);
Tq::Raster::Bitmap ReadJxl(const DecodeRequest& request);
Tq::Raster::Bitmap ReadRaw(const DecodeRequest& request);

void WriteJpeg(const EncodeRequest& request);
void WritePng(const EncodeRequest& request);
void WriteGif(const EncodeRequest& request);
void WriteTiff(const EncodeRequest& request);
void WriteBmp(const EncodeRequest& request);
void WriteWebp(const EncodeRequest& request);
void WriteAvif(const EncodeRequest& request);
void WriteJxl(const EncodeRequest& request);

}  // namespace Tq::Image::Detail
