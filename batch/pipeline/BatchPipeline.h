#pragma once

#include <string>

#include "config/EnhanceConfig.h"
#include "engine/ToneEngine.h"
#include "libs/image/Variety.h"

namespace Tq::Application {

using Tq::Image::ImageFileType;

// The file name without folder and without its last extension: "a.b.png" -> "a.b", "a" -> "a",
// "a." -> "a". Leading dots are part of the name, never an extension: ".hidden" -> ".hidden",
// ".hidden.png" -> ".hidden".
std::string BaseName(const std::string& path);

// Analyses and enhances one image with `config`: intensity image and histogram, the target
// range from config.IntensityOutputMethod(), the gamma and its domain from AutoGamma (estimated
// for this image) or from the config, then the method. Throws TqException as the engine does,
// and for a method or output-range value outside its enumeration (gammaCorrection reads no
// output range, so it ignores that setting whatever it holds).
//
// Enhances bmp's own buffer and returns it, without the intensity image and a second
// full-size buffer: the bytes of the engine's copying operations; on an error bmp is unchanged.
Bitmap EnhanceWithConfig(Bitmap&& bmp, const EnhanceConfig& config);

// Where one file's time went, in milliseconds of wall time on the file's own thread, and the
// work run beside the codecs: its time wherever it ran, and how long the codec's thread waited
// for it. For lumora-batch --timings.
struct FileTimings {
    double load = 0;              // reading and decoding, the analysis beside it included
    double analysis = 0;          // the histogram gathered, beside the decoder or after it
    double analysisWait = 0;      // the codec's thread waiting for it
    double prepare = 0;           // the curve built for the method
    double encode = 0;            // encoding and writing, the curve beside it included
    double curve = 0;             // the curve applied, beside the encoder or before it
    double curveWait = 0;         // the encoder waiting for rows
    double commit = 0;            // flushing to disk and naming the file
    bool analysisBeside = false;  // the analysis ran on a helper thread beside the decoder
    bool curveBeside = false;     // the curve ran on a helper thread beside the encoder
};

// The step of one file's work: reading (and decoding) it, enhancing it, or writing the result.
enum class FileStage { none, read, enhance, write };

}  // namespace Tq::Application
