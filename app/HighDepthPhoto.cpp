/*
 * Pairs a result with the curve that made it, so that the curve can be run again on the 16-bit
 * original. Load, Keep, Enhanced and AtSixteenBits are meant to be called in that order.
 */
#include "app/HighDepthPhoto.h"

#include "engine/HighDepth.h"
#include "libs/image/pixel/HighDepth.h"
#include "libs/image/Variety.h"

namespace Tq::Application {

Bitmap HighDepthPhoto::Load(const std::string& path) {
    Tq::Image::LoadOptions options;
    options.highDepth = true;
    Bitmap decoded = Tq::Image::Variety::LoadImageFile(path, options);
    if (!Tq::Raster::IsHighDepth(decoded.Format())) {
        loaded_.reset();
        return decoded;
    }
    Bitmap shown = Tq::Image::ReduceToEightBits(decoded, false);
    loaded_ = std::make_shared<const Bitmap>(std::move(decoded));
    return shown;
}

void HighDepthPhoto::Keep() {
    original_ = std::move(loaded_);
    loaded_.reset();
    result_.reset();
}

void HighDepthPhoto::Enhanced(const std::shared_ptr<const Bitmap>& result,
                              std::span<const double> curve) {
    result_ = result;
    curve_.assign(curve.begin(), curve.end());
}

Bitmap HighDepthPhoto::AtSixteenBits(const std::shared_ptr<const Bitmap>& result) const {
    // An expired result_ locks to null and so cannot equal a non-null `result`, even one placed at
    // the same address.
    if (!original_ || !result || result_.lock() != result) {
        return Bitmap();
    }
    Bitmap wide = *original_;
    Engine::ApplyCurveHighDepth(wide, curve_);
    return wide;
}

}  // namespace Tq::Application
