/*
 * Pairs a photo's 16-bit decoding with the 8-bit copy handed out for display. Load parks the
 * decoding, and Keep makes it current and forgets the previous result. Enhanced records which
 * result came from which enhancement, and AtSixteenBits replays that enhancement on the 16-bit
 * pixels.
 */
#include "app/HighDepthPhoto.h"

#include "engine/HighDepth.h"
#include "libs/image/Variety.h"
#include "libs/image/pixel/HighDepth.h"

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
                              const Enhancement& enhancement) {
    result_ = result;
    enhancement_ = enhancement;
}

Bitmap HighDepthPhoto::AtSixteenBits(const std::shared_ptr<const Bitmap>& result) const {
    // An expired or replaced result locks to another pointer, so the recorded enhancement is not
    // applied on behalf of a different picture.
    if (!original_ || !result || result_.lock() != result) {
        return Bitmap();
    }
    // Analysed anew, as lumora-batch analyses a 16-bit input, rather than from the copy.
    Bitmap wide = *original_;
    Range range;
    const IntensityImage intensity = Engine::HighDepthIntensity(wide, range);
    ApplyHighDepth(wide, enhancement_, intensity, ToneEngine::MakeHistogram(intensity));
    return wide;
}

}  // namespace Tq::Application
