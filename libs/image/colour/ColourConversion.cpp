// Colour profiles through lcms2: an image whose profile a format cannot hold (GIF, BMP) is
// written converted to sRGB, so that its colours survive.

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/image/colour/ColourConversion.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// Relative colorimetric: the photo's colours inside sRGB stay exactly as they were, those
// outside are clipped to the nearest sRGB colour. Matrix-shaper profiles (Adobe RGB, Display
// P3, ProPhoto) have no perceptual tables anyway, so perceptual would give the same result.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// lcms2 reports errors through a process-wide handler; contexts of our own keep them silent
// and per call.
struct ContextDeleter {
    void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
using Context = std::unique_ptr<_cmsContext_struct, ContextDeleter>;

void Silent(cmsContext, cmsUInt32Number, const char*) {}

Context NewContext() {
    Context context(cmsCreateContext(nullptr, nullptr));
    if (context) {
        cmsSetLogErrorHandlerTHR(context.get(), Silent);
    }
    return context;
}

bool NearXyz(cmsHPROFILE a, cmsHPROFILE b, cmsTagSignature tag) {
    const auto* x = static_cast<const cmsCIEXYZ*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsCIEXYZ*>(cmsReadTag(b, tag));
    constexpr double kTolerance = 0.002;  // the precision of the 15.16 numbers profiles store
    return x != nullptr && y != nullptr && std::fabs(x->X - y->X) < kTolerance &&
           std::fabs(x->Y - y->Y) < kTolerance && std::fabs(x->Z - y->Z) < kTolerance;
}

bool NearCurve(cmsHPROFILE a, cmsHPROFILE b, cmsTagSignature tag) {
    const auto* x = static_cast<const cmsToneCurve*>(cmsReadTag(a, tag));
    const auto* y = static_cast<const cmsToneCurve*>(cmsReadTag(b, tag));
    if (x == nullptr || y == nullptr) {
        return false;
    }
    for (int i = 0; i <= 32; ++i) {
        const float v = static_cast<float>(i) / 32.0f;
        if (std::fabs(cmsEvalToneCurveFloat(x, v) - cmsEvalToneCurveFloat(y, v)) > 1.0f / 512) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsSrgbLike(ByteView icc) {
    if (icc.empty()) {
        return true;
    }
    const Context context = NewContext();
    const Profile profile(cmsOpenProfileFromMemTHR(context.get(), icc.data(),
                                                   static_cast<cmsUInt32Number>(icc.size())));
    if (!profile) {
        return true;
    }
    if (cmsGetColorSpace(profile.get()) != cmsSigRgbData) {
        return true;  // only RGB profiles are converted
    }
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb || !cmsIsMatrixShaper(profile.get())) {
        return false;
    }
    // The same primaries and tone curves as sRGB, whatever the profile's name or version.
    return NearXyz(profile.get(), srgb.get(), cmsSigRedColorantTag) &&
           NearXyz(profile.get(), srgb.get(), cmsSigGreenColorantTag) &&
           NearXyz(profile.get(), srgb.get(), cmsSigBlueColorantTag) &&
           NearCurve(profile.get(), srgb.get(), cmsSigRedTRCTag) &&
           NearCurve(profile.get(), srgb.get(), cmsSigGreenTRCTag) &&
           NearCurve(profile.get(), srgb.get(), cmsSigBlueTRCTag);
}

bool ColourEngineAccepts(ByteView icc) {
    const Context context = NewContext();
    const Profile profile(cmsOpenProfileFromMemTHR(context.get(), icc.data(),
                                                   static_cast<cmsUInt32Number>(icc.size())));
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!profile || !srgb) {
        return false;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    if (space != cmsSigRgbData && space != cmsSigGrayData) {
        return false;
    }
    const Transform transform(cmsCreateTransformTHR(
        context.get(), profile.get(), space == cmsSigRgbData ? TYPE_RGB_8 : TYPE_GRAY_8, srgb.get(),
        TYPE_RGB_8, kIntent, 0));
    return transform != nullptr;
}

Bitmap ConvertedToSrgb(const Bitmap& bmp, ByteView icc) {
    const Context context = NewContext();
    const Profile source(cmsOpenProfileFromMemTHR(context.get(), icc.data(),
                                                  static_cast<cmsUInt32Number>(icc.size())));
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!source || !srgb) {
        return {};
    }
    const bool packed = bmp.Format() == PixelFormat::Format24bppRgb;
    const cmsUInt32Number layout = packed ? TYPE_BGR_8 : TYPE_BGRA_8;
    const Transform transform(cmsCreateTransformTHR(context.get(), source.get(), layout, srgb.get(),
                                                    layout, kIntent, cmsFLAGS_COPY_ALPHA));
    if (!transform) {
        return {};  // a profile lcms2 cannot use (no colorants, say) describes nothing to convert
    }
    if (Tq::Raster::IsIndexed(bmp.Format())) {
        // Only the palette's colours change.
        Bitmap out = bmp;
        std::vector<uint32_t> palette = bmp.Palette();
        std::vector<uint8_t> bgra(palette.size() * 4);
        std::memcpy(bgra.data(), palette.data(), bgra.size());
        cmsDoTransform(transform.get(), bgra.data(), bgra.data(),
                       static_cast<cmsUInt32Number>(palette.size()));
        std::memcpy(palette.data(), bgra.data(), bgra.size());
        out.SetPalette(std::move(palette));
        return out;
    }
    // Premultiplied pixels are made straight first.
    const bool straight = bmp.Format() != PixelFormat::Format32bppPArgb;
    Bitmap out(bmp.Width(), bmp.Height(), straight ? bmp.Format() : PixelFormat::Format32bppArgb);
    out.SetMetadata(bmp.Metadata());
    const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * (packed ? 3 : 4);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        uint8_t* row = out.Bits() + static_cast<std::size_t>(y) * out.Stride();
        if (straight) {
            std::memcpy(row, bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(), rowBytes);
        } else {
            RowToBgra(bmp, y, row);
        }
        cmsDoTransform(transform.get(), row, row, static_cast<cmsUInt32Number>(bmp.Width()));
    }
    return out;
}

}  // namespace Tq::Image::Detail
