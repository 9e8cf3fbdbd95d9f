#pragma once

// The TIFF and BMP codecs (Qt Gui) and the TIFF metadata (exiv2) live in a module of their own,
// lumora_image_qt, loaded on their first use: a process that never touches TIFF or BMP, such as
// a batch of JPEGs, then starts without Qt Gui, exiv2 and their ~50 shared libraries. The
// module and the library are built together from the same sources, so the table may pass C++
// types. Internal to libs/image.

#include <cstdint>
#include <string>

#include "libs/image/Codecs.h"

namespace Tq::Image::Detail {

// Bumped whenever the table or a type it passes changes.
inline constexpr uint32_t kQtCodecsVersion = 1;

struct QtCodecTable {
    uint32_t version;
    Bitmap (*decode)(const InputFile& file, FileKind kind, ByteView data);
    void (*encode)(OutputFile& out, const Bitmap& bmp, FileKind kind,
                   const OutgoingMetadata& metadata);
};

// The module's file name, and its one exported entry point (C linkage, so that dlsym finds it
// by this name): the table of the module's codecs.
inline constexpr const char* kQtModuleFile = "liblumora_image_qt.so";
inline constexpr const char* kQtModuleEntry = "lumora_image_qt_codecs";
using QtCodecsEntry = const QtCodecTable* (*)();

// The module's codecs, loaded once (thread-safe) from beside the running executable. Throws the
// read (`forWrite` false) or write error of `path` saying that TIFF and BMP support is missing
// when the module cannot be loaded; the failure is kept, so it is reported for every file.
const QtCodecTable& QtCodecs(const std::string& path, bool forWrite);

// Tests only: loads the module from `file` instead. Takes effect only before the first TIFF or
// BMP file of the process.
void SetQtModuleFileForTesting(std::string file);

}  // namespace Tq::Image::Detail
