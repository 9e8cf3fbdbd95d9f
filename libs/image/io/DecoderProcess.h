#pragma once

// Decoding in a process of its own: the formats whose libraries can abort, crash or hang on a
// hostile file are decoded by the small helper executable `lumora-decoder`, so that such a file
// fails alone. The loading process opens the file and hands the descriptor over; the helper
// enters its sandbox (Sandbox.h), asks the loader for each size check (the loader keeps the
// memory budget), and returns the image, its metadata included, through a memory file.
// Internal to libs/image.

#include <chrono>
#include <string>

#include "libs/image/Formats.h"
#include "libs/image/ImageTypes.h"
#include "libs/image/io/InputFile.h"
#include "libs/image/io/Limits.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image::Detail {

// The formats decoded apart. HEIF (libheif and its AV1/HEVC codecs assert and abort on broken
// item graphs), camera raw (LibRaw 0.20 reads past its buffers on malformed directories) and
// JPEG XL (libjxl 0.7 aborts on failed internal checks). The others stay in the process:
// libjpeg-turbo, libpng, giflib, libwebp and libtiff return errors rather than abort, our
// fuzzers find nothing in them, and JPEG and PNG are the batch's hot path.
bool DecodesApart(FileKind kind);

// How long a decoder may go without a word (its result, or a size check) before it is taken
// for hung and killed. Generous: a large raw file developed on a busy machine.
inline constexpr std::chrono::seconds kDecoderTimeLimit{120};

// The helper's file name, found beside the running executable (the build tree, where every
// executable lands in bin/) or in the installed helper folder seen from the program's folder.
inline constexpr const char* kDecoderHelperName = "lumora-decoder";

// Decodes `file`, known to be of `format`, in a helper process: the same image the format's
// decoder gives in this process, or the same error; the read error with the decoder-crashed reason
// when the helper dies, the decoder-hung one when it stops answering
// (kDecoderTimeLimit).
Tq::Raster::Bitmap DecodeApart(const Format& format, const InputFile& file, RawDevelop develop,
                               LoadContext& load);

// For tests: another helper executable (empty: the one found as above) and time limit.
void SetDecoderHelperForTesting(const std::string& helper, std::chrono::milliseconds timeLimit);
// false: every format decoded in this process, for the fuzzers, which are to exercise the
// decoders themselves, and for tests that compare both ways. true by default.
void SetDecodingApart(bool apart);
bool DecodingApartEnabled();

// The helper's side: decodes the descriptor given (`argv` as DecodeApart passes it) and
// reports through the descriptors given. Returns the process's exit status.
int RunDecoderHelper(int argc, char** argv);

}  // namespace Tq::Image::Detail
