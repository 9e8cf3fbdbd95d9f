#pragma once

// The 16-bit original of the window's photo beside the 8-bit copy that the window shows and
// enhances. Every run on the copy (the three methods, the local method, the adjust panel's)
// leaves its enhancement here, so that saving its result can write the original enhanced the
// same way at 16 bits where the format holds them: the samples lumora-batch writes for the
// same settings. The copy's analysis is the original's (each sample rounded, and the rounding
// keeps their order), so the enhancement's ranges and gamma, read off the copy, hold for both.

#include <memory>
#include <string>

#include "engine/Methods.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Application {

using Tq::Raster::Bitmap;

class HighDepthPhoto {
  public:
    // Decodes `path` keeping 16-bit samples and returns the image for the window: the 8-bit copy
    // of a 16-bit image (each sample rounded), any other image as decoded. Throws as
    // Variety::LoadImageFile does. The original is held aside until Keep: a photo that the
    // window then refuses (one brightness) leaves the one before in place.
    Bitmap Load(const std::string& path);
    // The window has taken the photo of the last Load.
    void Keep();

    // Whether the current photo has more than 8 bits per channel.
    bool Deep() const { return original_ != nullptr; }

    // The enhancement that made `result` from the 8-bit copy.
    void Enhanced(const std::shared_ptr<const Bitmap>& result, const Enhancement& enhancement);

    // `result` made anew from the 16-bit original when it is the result of the last Enhanced and
    // the photo has one; otherwise null. Throws TqException as the 16-bit engine does.
    Bitmap AtSixteenBits(const std::shared_ptr<const Bitmap>& result) const;

  private:
    std::shared_ptr<const Bitmap> original_;
    std::shared_ptr<const Bitmap> loaded_;  // Load's, until Keep
    std::weak_ptr<const Bitmap> result_;    // expires with the result it was made for
    Enhancement enhancement_;
};

}  // namespace Tq::Application
