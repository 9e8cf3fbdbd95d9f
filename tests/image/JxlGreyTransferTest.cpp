// A grey JPEG XL whose transfer curve is not sRGB's (PQ here, as libjxl's pq_gradient test file)
// keeps its colour description: as an ICC profile in PNG and TIFF, and in a JPEG XL output.

#include <gtest/gtest.h>
#include <jxl/decode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"
#include "libs/image/metadata/MetadataBlocks.h"

namespace Tq::Image::Test {
namespace {

// A lossless grey gradient with the colour encoding `transfer`, D65.
Bytes GreyJxl(JxlTransferFunction transfer) {
    JxlFixture fixture;
    fixture.width = 32;
    fixture.height = 4;
    fixture.channels = 1;
    for (uint32_t i = 0; i < fixture.width * fixture.height; ++i) {
        fixture.pixels.push_back(static_cast<uint8_t>(i % fixture.width * 8));
    }
    fixture.transfer = transfer;
    return MakeJxl(fixture);
}

// The transfer curve that libjxl reads from a JPEG XL file's colour encoding (or its profile).
JxlTransferFunction TransferOf(const Bytes& file) {
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_COLOR_ENCODING);
    JxlDecoderSetInput(decoder, file.data(), file.size());
    JxlDecoderCloseInput(decoder);
    JxlColorEncoding encoding{};
    encoding.transfer_function = JXL_TRANSFER_FUNCTION_UNKNOWN;
    for (JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
         status != JXL_DEC_SUCCESS && status != JXL_DEC_ERROR;
         status = JxlDecoderProcessInput(decoder)) {
        if (status == JXL_DEC_COLOR_ENCODING) {
            JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                               &encoding);
            break;
        }
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            break;
        }
    }
    JxlDecoderDestroy(decoder);
    return encoding.transfer_function;
}

TEST(JxlGreyTransfer, PqGreyKeepsItsProfile) {
    ScratchDir dir;
    const std::string in = dir / "pq_grey.jxl";
    WriteBytes(in, GreyJxl(JXL_TRANSFER_FUNCTION_PQ));
    const Bitmap bmp = Variety::LoadImageFile(in);
    ASSERT_EQ(bmp.Format(), PixelFormat::Format8bppIndexed);
    ASSERT_TRUE(bmp.Metadata());
    const Bytes icc = bmp.Metadata()->icc;
    ASSERT_FALSE(icc.empty());
    EXPECT_EQ(Detail::IccColourModel(icc), Detail::IccModel::grey);

    for (const ImageFileType type : {ImageFileType::png, ImageFileType::tif}) {
        const std::string out = dir / ("out." + std::string(ImageFileTypeName(type)));
        Variety::SaveAsImageFile(out, type, bmp);
        const Bitmap back = Variety::LoadImageFile(out);
        ASSERT_TRUE(back.Metadata());
        EXPECT_EQ(back.Metadata()->icc, icc) << ImageFileTypeName(type);
    }
    const std::string jxl = dir / "out.jxl";
    SaveOptions lossless;
    lossless.lossless = true;
    Variety::SaveAsImageFile(jxl, ImageFileType::jxl, bmp, lossless);
    // libjxl keeps the profile as the file's colour description: no longer sRGB.
    EXPECT_NE(TransferOf(ReadBytes(jxl)), JXL_TRANSFER_FUNCTION_SRGB);
    const Bitmap again = Variety::LoadImageFile(jxl);
    ASSERT_TRUE(again.Metadata());
    EXPECT_EQ(Detail::IccColourModel(again.Metadata()->icc), Detail::IccModel::grey);
}

// Plain grey (sRGB's curve) still comes without a profile, as before.
TEST(JxlGreyTransfer, SrgbGreyNeedsNoProfile) {
    ScratchDir dir;
    const std::string in = dir / "grey.jxl";
    WriteBytes(in, GreyJxl(JXL_TRANSFER_FUNCTION_SRGB));
    const Bitmap bmp = Variety::LoadImageFile(in);
    EXPECT_TRUE(!bmp.Metadata() || bmp.Metadata()->icc.empty());
}

}  // namespace
}  // namespace Tq::Image::Test
