#pragma once

// The analysis of an image for a caller that needs only its histogram, such as the batch:
// straight from the pixels, without the intensity image.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// The histogram of bmp's intensities and their range in `intensityRange`: what
// ToneEngine::MakeIntensityImage followed by MakeHistogram give, with the same errors in the
// same cases (and intensityRange written or left alone as they do it).
Histogram AnalyseIntensity(const Bitmap& bmp, Range& intensityRange);

// The same analysis gathered a band of rows at a time while the image is still being made,
// such as by a decoder: each band is counted while it is still in the cache, or on another core
// while the decoder goes on.
class BandAnalysis {
  public:
    // Reads bmp's bytes without locking it: the rows handed to AddRows must be final, and the
    // image must stay where it is until Result.
    explicit BandAnalysis(const Bitmap& bmp);
    ~BandAnalysis();
    BandAnalysis(const BandAnalysis&) = delete;
    BandAnalysis& operator=(const BandAnalysis&) = delete;

    // Counts rows [y0, y1) of the image. Bands may come in any order, each row once.
    void AddRows(int32_t y0, int32_t y1);

    // AnalyseIntensity(bmp, intensityRange), result and errors alike, where bmp is the image
    // this analysis was made for, or that image turned or flipped (as a load turns a photo
    // upright). Taken from the counted rows when they cover the whole image; otherwise bmp is
    // scanned anew.
    Histogram Result(const Bitmap& bmp, Range& intensityRange);

  private:
    struct Counted;
    std::unique_ptr<Counted> counted_;
};

}  // namespace Tq::Application::Engine
