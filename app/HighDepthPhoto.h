#pragma once

// The 16-bit original of the window's photo beside the 8-bit copy that the window shows and
// enhances. A method run on the copy leaves its curve here, so that saving its result can write
// the original enhanced at 16 bits (in PNG and TIFF; rounded to 8 bits in the other formats).
// Only the three methods' curves are known here; any other result (the local method, a live
// adjustment) is saved as the window made it.

#include <memory>
#include <span>
#include <string>
#include <vector>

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

    // The curve (256 entries) that made `result` from the 8-bit copy.
    void Enhanced(const std::shared_ptr<const Bitmap>& result, std::span<const double> curve);

    // `result` enhanced at 16 bits when it is the result of the last Enhanced and the photo has
    // a 16-bit original; otherwise null.
    Bitmap AtSixteenBits(const std::shared_ptr<const Bitmap>& result) const;

  private:
    std::shared_ptr<const Bitmap> original_;
    std::shared_ptr<const Bitmap> loaded_;  // Load's, until Keep
    std::weak_ptr<const Bitmap> result_;    // expires with the result it was made for
    std::vector<double> curve_;
};

}  // namespace Tq::Application
