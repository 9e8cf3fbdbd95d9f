#pragma once

#include <cstdint>
#include <memory>

#include "config/EnhanceConfig.h"
#include "engine/Methods.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Application {

namespace Engine {
class TileHistograms;
}

// A photo's enhancement computed twice: on a small copy while a control moves, and on the whole
// photo once it rests. The small copy is made once per photo and size, and takes the curves of
// the whole photo's histogram, so that only the local method's tiles are counted on the copy;
// they are counted once per copy and tile grid, so that a step of the strength or the limit
// only makes the tiles' curves anew and applies them.
class LiveAdjust {
  public:
    LiveAdjust();
    ~LiveAdjust();
    LiveAdjust(const LiveAdjust&) = delete;
    LiveAdjust& operator=(const LiveAdjust&) = delete;

    // `photo` and its histogram, as the window loaded and analysed them.
    void SetPhoto(std::shared_ptr<const Bitmap> photo, Histogram histogram);

    // The enhancement on the whole photo: the bytes that lumora-batch writes for the same
    // settings.
    Bitmap Full(const Enhancement& e);
    // The enhancement on a copy that fits within width x height (the photo itself when it is
    // smaller).
    Bitmap Preview(const Enhancement& e, int32_t width, int32_t height);

    // How often Full ran, for checking that moving a control does not run it at every step.
    int FullRuns() const { return fullRuns_; }
    const Bitmap* SmallCopy() const { return small_.get(); }

  private:
    std::shared_ptr<const Bitmap> photo_;
    Histogram histogram_;
    std::shared_ptr<const Bitmap> small_;
    std::unique_ptr<const Engine::TileHistograms> smallTiles_;  // of small_, for smallGrid_
    TileGrid smallGrid_;
    int fullRuns_ = 0;
};

// A copy of `bmp` that fits within width x height, each pixel the mean of the pixels it covers
// (an indexed image: the mean index, its palette kept); the metadata is shared. A picture that
// fits already is copied whole.
Bitmap FitWithin(const Bitmap& bmp, int32_t width, int32_t height);

}  // namespace Tq::Application
