// The exposure data read from EXIF blocks: every field in both byte orders, the camera name
// without a repeated make, and damaged or odd tags giving nothing rather than nonsense.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/image/Exposure.h"
#include "tests/support/ExifWriter.h"

namespace Tq::Image {
namespace {

using Tq::Test::ExifTag;
using Tq::Test::MakeExifBlock;

// The first list is the main directory and the second the Exif one. `big` goes to each numeric tag
// as well as to the block, and the two must agree, or the values would be stored in the other
// order from the one the header declares. The edit date (0x0132) differs from the date taken
// (0x9003), and the lens name is padded with spaces, so that a wrong choice or a missing trim
// shows.
std::vector<uint8_t> FullBlock(bool big, std::string_view make, std::string_view model) {
    return MakeExifBlock(
        {ExifTag::Ascii(0x010F, make), ExifTag::Ascii(0x0110, model),
         ExifTag::Ascii(0x0132, "2020:01:01 00:00:00")},
        {ExifTag::Rational(0x829A, 1, 250, big), ExifTag::Rational(0x829D, 28, 10, big),
         ExifTag::Short(0x8827, 400, big), ExifTag::Ascii(0x9003, "2024:05:17 14:03:22"),
         ExifTag::Ascii(0xA434, "  RF24-105mm F4 L IS USM  ")},
        big);
}

TEST(Exposure, EveryFieldInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const Exposure e = ReadExposure(FullBlock(big, "Canon", "Canon EOS R5"));
        EXPECT_EQ(e.camera, "Canon EOS R5");
        EXPECT_EQ(e.lens, "RF24-105mm F4 L IS USM");
        // The optional must hold a value before it is dereferenced, hence ASSERT here and for the
        // f-number, where 28/10 gives 2.8.
        ASSERT_TRUE(e.exposureTime);
        EXPECT_EQ(e.exposureTime->numerator, 1);
        EXPECT_EQ(e.exposureTime->denominator, 250);
        ASSERT_TRUE(e.fNumber);
        EXPECT_DOUBLE_EQ(e.fNumber->Value(), 2.8);
        EXPECT_EQ(e.iso, 400u);
        // The moment the photo was taken, not the last edit.
        EXPECT_EQ(e.date, "2024:05:17 14:03:22");
        EXPECT_FALSE(e.Empty());
    }
}

TEST(Exposure, CameraNameFromMakeAndModel) {
    // The make is dropped only when the model already starts with all of it. "NIKON D850" starts
    // with just the first word of "NIKON CORPORATION", so both are kept.
    struct Case {
        std::string_view make, model, camera;
    } cases[] = {
        {"Canon", "Canon EOS R5", "Canon EOS R5"},
        {"NIKON CORPORATION", "NIKON D850", "NIKON CORPORATION NIKON D850"},
        {"FUJIFILM", "X-T4", "FUJIFILM X-T4"},
        {"", "X-T4", "X-T4"},
        {"FUJIFILM", "", "FUJIFILM"},
    };
    for (const Case& c : cases) {
        std::vector<ExifTag> ifd0;
        // An empty string here means that the tag is left out altogether, not written blank.
        if (!c.make.empty()) {
            ifd0.push_back(ExifTag::Ascii(0x010F, c.make));
        }
        if (!c.model.empty()) {
            ifd0.push_back(ExifTag::Ascii(0x0110, c.model));
        }
        EXPECT_EQ(ReadExposure(MakeExifBlock(ifd0, {})).camera, c.camera) << c.make << c.model;
    }
}

TEST(Exposure, BlocksWithoutUsableDataGiveNothing) {
    const std::vector<uint8_t> full = FullBlock(false, "Canon", "Canon EOS R5");
    std::vector<uint8_t> badHeader = full;
    // In a little-endian TIFF header, bytes 2 and 3 hold the number 42; clearing byte 2 leaves 0.
    badHeader[2] = 0;
    std::vector<uint8_t> badOffset = full;
    // Bytes 4 to 7 hold the offset of the first directory, low byte first, so these two make it at
    // least 0xFFF0, or 65520, far past the end of the block.
    badOffset[4] = 0xF0;
    badOffset[5] = 0xFF;
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    } cases[] = {
        {"empty", {}},
        {"no tags", MakeExifBlock({ExifTag::Short(0x0112, 1)}, {})},
        {"not TIFF", badHeader},
        {"IFD outside the block", badOffset},
        {"cut short", std::vector<uint8_t>(full.begin(), full.begin() + 20)},
        // Zero and wrongly typed values are not exposures.
        {"zero values",
         MakeExifBlock({}, {ExifTag::Rational(0x829A, 0, 1), ExifTag::Rational(0x829D, 8, 0),
                            ExifTag::Short(0x8827, 0)})},
        {"wrong types",
         MakeExifBlock({ExifTag::Short(0x010F, 7)},
                       {ExifTag::Ascii(0x829A, "1/250"), ExifTag::Ascii(0x8827, "100")})},
        {"blank text", MakeExifBlock({ExifTag::Ascii(0x010F, "    ")}, {})},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ReadExposure(c.block).Empty()) << c.name;
    }
    // A negative signed rational is no exposure time either.
    const Exposure negative = ReadExposure(MakeExifBlock(
        {}, {ExifTag::Rational(0x829A, static_cast<uint32_t>(-1), 250, false, true)}));
    // The numerator's bits are 0xFFFFFFFF. Read as unsigned they would pass for an exposure of
    // about 17 million seconds, so the tag's signed type has to be respected.
    EXPECT_FALSE(negative.exposureTime);
}

}  // namespace
}  // namespace Tq::Image
