// A load's RowListener sees the decoder's own rows as they become final, and is told that the
// decoder is done with them while they still exist: once, after the last rows, before the image
// is handed out or freed by a decode error. The listener here copies the rows it was given when
// told, so that rows already freed or moved away show up (as a null image here, as a read of
// freed memory under AddressSanitizer).

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

class RecordingListener final : public RowListener {
  public:
    void RowsDecoded(const Bitmap& image, int32_t rows) noexcept override {
        if (ended_ || (image_ != nullptr && image_ != &image) || rows < rows_ ||
            rows > image.Height()) {
            faults_.push_back("rows " + std::to_string(rows) + " out of order");
        }
        image_ = &image;
        bits_ = image.Bits();
        rows_ = rows;
    }
    void DecodingEnded() noexcept override {
        if (image_ == nullptr || ended_) {
            faults_.push_back("ended without rows, or twice");
            return;
        }
        ended_ = true;
        if (image_->IsNull() || image_->Bits() != bits_) {
            faults_.push_back("the rows were gone when the decoder ended");
            return;
        }
        const auto* first = image_->Bits();
        seen_.assign(first, first + static_cast<std::size_t>(rows_) * image_->Stride());
    }

    int32_t Rows() const { return rows_; }
    bool Ended() const { return ended_; }
    const std::vector<std::string>& Faults() const { return faults_; }
    // The bytes of rows [0, Rows()) when the decoder ended.
    const std::vector<uint8_t>& Seen() const { return seen_; }

  private:
    const Bitmap* image_ = nullptr;
    const uint8_t* bits_ = nullptr;
    int32_t rows_ = 0;
    bool ended_ = false;
    std::vector<std::string> faults_;
    std::vector<uint8_t> seen_;
};

uint32_t Noise(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
}

Bytes Jpeg(int components, bool progressive) {
    JpegFixture f;
    f.width = 40;
    f.height = 70;  // several groups of rows
    f.components = components;
    f.progressive = progressive;
    f.colour = [](int32_t x, int32_t y) { return Noise(x, y) & 0xFFFFFFu; };
    return MakeJpeg(f);
}

Bytes Png(int colourType, bool interlaced) {
    PngFixture f;
    f.width = 20;
    f.height = 40;
    f.colourType = colourType;
    f.interlaced = interlaced;
    const int samples = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    f.samples = [samples](int32_t x, int32_t y) {
        std::vector<uint16_t> s;
        for (int i = 0; i < samples; ++i) {
            s.push_back(static_cast<uint16_t>((Noise(x, y) >> (8 * i)) & 0xFF));
        }
        return s;
    };
    return MakePng(f);
}

Bytes Cut(Bytes file) {
    file.resize(file.size() / 2);
    return file;
}

// A PNG whose header claims twice the rows that its image data holds: libpng fails after the
// rows that are there, without the file looking cut short.
Bytes PngShortOfRows() {
    Bytes file = Png(PNG_COLOR_TYPE_RGB, false);
    // IHDR's height is bytes 20-23; its CRC (over type and data) bytes 29-32.
    const uint32_t height = 2 * 40;
    for (int i = 0; i < 4; ++i) {
        file[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    const auto crc = static_cast<uint32_t>(crc32(0, file.data() + 12, 17));
    for (int i = 0; i < 4; ++i) {
        file[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return file;
}

struct Case {
    const char* name;
    std::function<Bytes()> file;
    bool tellsRows;  // the decoder hands on rows (in order, before it is done)
    bool loads;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const Case kCases[] = {
    {"jpeg_colour", [] { return Jpeg(3, false); }, true, true},
    {"jpeg_grey_progressive", [] { return Jpeg(1, true); }, true, true},
    {"jpeg_cmyk", [] { return Jpeg(4, false); }, true, true},
    {"jpeg_cut_in_half", [] { return Cut(Jpeg(3, false)); }, true, false},
    {"jpeg_cmyk_cut_in_half", [] { return Cut(Jpeg(4, false)); }, true, false},
    {"png_colour", [] { return Png(PNG_COLOR_TYPE_RGB, false); }, true, true},
    {"png_alpha", [] { return Png(PNG_COLOR_TYPE_RGB_ALPHA, false); }, true, true},
    {"png_short_of_rows", PngShortOfRows, true, false},
    // Interlaced rows are final only after the last pass: nothing to tell.
    {"png_interlaced", [] { return Png(PNG_COLOR_TYPE_RGB, true); }, false, true},
};

class RowListenerTest : public ::testing::TestWithParam<Case> {};

TEST_P(RowListenerTest, IsToldOfFinalRowsAndOfTheEndBeforeTheyGo) {
    const Case& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / "input";
    WriteBytes(path, c.file());
    RecordingListener listener;
    LoadOptions options;
    options.rowListener = &listener;
    Bitmap loaded;
    bool loadedOk = true;
    try {
        loaded = Variety::LoadImageFile(path, options);
    } catch (const Tq::Common::TqException&) {
        loadedOk = false;
    }
    ASSERT_EQ(loadedOk, c.loads);
    EXPECT_TRUE(listener.Faults().empty()) << listener.Faults().front();
    if (!c.tellsRows) {
        EXPECT_EQ(listener.Rows(), 0);
        EXPECT_FALSE(listener.Ended());
        return;
    }
    // The failing files still hand on some rows first, or they would not test the way out.
    ASSERT_GT(listener.Rows(), 0);
    EXPECT_TRUE(listener.Ended());
    if (c.loads) {
        ASSERT_EQ(listener.Rows(), loaded.Height());
        const std::vector<uint8_t> whole(
            loaded.Bits(), loaded.Bits() + static_cast<std::size_t>(loaded.Height()) *
                                               static_cast<std::size_t>(loaded.Stride()));
        EXPECT_TRUE(listener.Seen() == whole) << "the rows told are not those loaded";
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, RowListenerTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
