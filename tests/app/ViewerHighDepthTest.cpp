// A 16-bit photo in the window: shown through its 8-bit copy, enhanced there, and saved at 16 bits
// by PNG (the window's recipe run again on the 16-bit original), at 8 bits by JPEG; every result
// the window can save is what lumora-batch writes for the same settings.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>

#include "ViewerTestSupport.h"
#include "app/AdjustPanel.h"
#include "batch/SaveImageProgress.h"
#include "batch/pipeline/BatchJob.h"
#include "engine/HighDepth.h"
#include "libs/image/pixel/HighDepth.h"
#include "libs/widgets/VarietyDialogs.h"
#include "tests/support/HighDepthSupport.h"

namespace Tq::Test {
namespace {

Bitmap Ramp48(int32_t width, int32_t height) {
    Bitmap bmp(width, height, PixelFormat::Format48bppRgb);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(bmp.Bits() + y * bmp.Stride());
        for (int32_t x = 0; x < width; ++x) {
            // Whole 8-bit levels (v * 257), so that the window's 8-bit copy is exact and its
            // result comparable within the last rounding.
            const int v = 35 + x + y;
            row[3 * x] = static_cast<uint16_t>(v / 2 * 257);
            row[3 * x + 1] = static_cast<uint16_t>(v * 3 / 4 * 257);
            row[3 * x + 2] = static_cast<uint16_t>(v * 257);
        }
    }
    return bmp;
}

// The save proposes the photo's own format where it holds the photo's depth, TIFF for a raw
// development or a deep photo in a format that does not.
TEST(ProposedSaveType, KeepsThePhotosFormatAndDepth) {
    using Tq::Image::ImageFileType;
    struct Case {
        const char* path;
        bool deep;
        ImageFileType expected;
    };
    const Case cases[] = {
        {"a.jpg", false, ImageFileType::jpg}, {"a.JPEG", false, ImageFileType::jpg},
        {"a.png", false, ImageFileType::png}, {"a.png", true, ImageFileType::png},
        {"a.tiff", true, ImageFileType::tif}, {"a.bmp", false, ImageFileType::bmp},
        {"a.gif", true, ImageFileType::tif},  {"a.nef", true, ImageFileType::tif},
        {"a.CR2", false, ImageFileType::tif}, {"a.heic", false, ImageFileType::jpg},
        {"a.heic", true, ImageFileType::tif}, {"a.jxl", true, ImageFileType::jxl},
        {"", false, ImageFileType::jpg},      {"noextension", true, ImageFileType::tif},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tq::Image::ProposedSaveType(QString::fromLatin1(c.path), c.deep), c.expected)
            << c.path << " deep " << c.deep;
    }
}

// A deep PNG proposes PNG, so that a name typed without an extension keeps its 16 bits; the
// quality offered starts at 92 and what was chosen is offered and written next time.
TEST_F(ViewerTest, SaveProposesTheDeepPhotosFormatAndKeepsTheQuality) {
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("wide.png"), Ramp48(64, 24))));
    Button("btnLumora")->click();
    const QString typed = dir.filePath(QStringLiteral("typed"));
    prompts.saveAnswers.push_back({typed, static_cast<int>(Tq::Image::ImageFileType::png)});
    Button("btnSaveAsImageFile")->click();
    EXPECT_EQ(prompts.lastProposedFilter, static_cast<int>(Tq::Image::ImageFileType::png));
    EXPECT_EQ(prompts.lastOfferedQuality, 92);
    const Bitmap saved = Tq::Image::Variety::LoadImageFile(
        dir.filePath(QStringLiteral("typed.png")).toStdString(), HighDepthLoad());
    EXPECT_EQ(saved.Format(), PixelFormat::Format48bppRgb);

    // Quality 40 chosen for a JPEG: written at 40 (smaller than at 92), offered at 40 again.
    const QString low = dir.filePath(QStringLiteral("low.jpg"));
    const QString high = dir.filePath(QStringLiteral("high.jpg"));
    prompts.chosenQuality = 40;
    prompts.saveAnswers.push_back({low, 0});
    Button("btnSaveAsImageFile")->click();
    prompts.chosenQuality = 0;
    prompts.saveAnswers.push_back({high, 0});
    Button("btnSaveAsImageFile")->click();
    EXPECT_EQ(prompts.lastOfferedQuality, 40);
    prompts.chosenQuality = 92;
    prompts.saveAnswers.push_back({high, 0});
    prompts.yesNoAnswers.push_back(true);
    Button("btnSaveAsImageFile")->click();
    EXPECT_LT(QFileInfo(low).size(), QFileInfo(high).size());

    // An 8-bit JPEG photo proposes JPEG.
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("flat.jpg"), GreyRamp(64, 24, 20, 200))));
    Button("btnLumora")->click();
    prompts.saveAnswers.push_back({QString(), 0});
    Button("btnSaveAsImageFile")->click();
    EXPECT_EQ(prompts.lastProposedFilter, static_cast<int>(Tq::Image::ImageFileType::jpg));
}

TEST_F(ViewerTest, SixteenBitPhotoIsSavedAtSixteenBitsWhereTheFormatHoldsThem) {
    const QString photo = Write(QStringLiteral("wide.png"), Ramp48(64, 24));
    ASSERT_TRUE(viewer->LoadBitmap(photo));
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Format(), PixelFormat::Format24bppRgb);
    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    ASSERT_TRUE(SaveEnabled());
    const Bitmap shown = *Shown();

    const QString png = dir.filePath(QStringLiteral("out.png"));
    prompts.saveAnswers.push_back({png, 1});
    Button("btnSaveAsImageFile")->click();
    const Bitmap saved = Tq::Image::Variety::LoadImageFile(png.toStdString(), HighDepthLoad());
    ASSERT_EQ(saved.Format(), PixelFormat::Format48bppRgb);
    // The 16-bit result, rounded, is the window's 8-bit result within one level.
    const Bitmap reduced = Tq::Image::ReduceToEightBits(saved, false);
    // Read between the curve's levels, the result has samples between the 8-bit levels.
    bool between = false;
    for (int32_t y = 0; y < shown.Height(); ++y) {
        for (int32_t i = 0; i < shown.Width() * 3; ++i) {
            ASSERT_LE(std::abs(reduced.Bits()[y * reduced.Stride() + i] -
                               shown.Bits()[y * shown.Stride() + i]),
                      1)
                << i << "," << y;
            const uint16_t sample = Row16(saved, y)[i];
            between = between || sample % 257 != 0;
        }
    }
    EXPECT_TRUE(between);

    const QString jpg = dir.filePath(QStringLiteral("out.jpg"));
    prompts.saveAnswers.push_back({jpg, 0});
    Button("btnSaveAsImageFile")->click();
    EXPECT_FALSE(Tq::Raster::IsHighDepth(
        Tq::Image::Variety::LoadImageFile(jpg.toStdString(), HighDepthLoad()).Format()));
    EXPECT_TRUE(prompts.errors.empty());
}

using Tq::Application::EnhanceConfig;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::Range;
using Tq::Application::TileGrid;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

enum class Photo { grey, rgb, argb, eightBit };

// A noisy ramp whose 16-bit samples fall anywhere between the 8-bit levels, so that the 16-bit
// result differs from the 8-bit one; `eightBit` gives an ordinary 24-bit photo.
Bitmap NoisyPhoto(Photo kind, int32_t width, int32_t height) {
    if (kind == Photo::eightBit) {
        Bitmap bmp = ColourRamp(width, height, 20, 170);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-5, 5);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = bmp.Bits() + y * bmp.Stride();
            for (int32_t i = 0; i < 3 * width; ++i) {
                row[i] = static_cast<uint8_t>(std::clamp(row[i] + noise(rng), 0, 255));
            }
        }
        return bmp;
    }
    const PixelFormat format = kind == Photo::grey  ? PixelFormat::Format16bppGrayScale
                               : kind == Photo::rgb ? PixelFormat::Format48bppRgb
                                                    : PixelFormat::Format64bppArgb;
    const int channels = Tq::Raster::BitsPerPixel(format) / 16;
    Bitmap bmp(width, height, format);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-900, 900);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(bmp.Bits() + y * bmp.Stride());
        for (int32_t x = 0; x < width; ++x) {
            const int v = 5000 + 36000 * x / (width - 1) + 9000 * (y % 5) / 4;
            uint16_t* p = row + x * channels;
            for (int c = 0; c < std::min(channels, 3); ++c) {
                p[c] = static_cast<uint16_t>(
                    std::clamp(v * (c + y % 3 + 2) / 6 + noise(rng), 0, 65535));
            }
            if (channels == 4) {
                p[3] = static_cast<uint16_t>(65535 - (x * 911 + y * 4099) % 30000);
            }
        }
    }
    return bmp;
}

// The window analyses the 8-bit copy, the batch the 16-bit original: the ranges and the gamma that
// the window reads off the copy hold for the original only while the two intensities agree.
TEST(HighDepthAnalysis, EightBitCopyHasTheIntensitiesOfTheOriginal) {
    for (const Photo kind : {Photo::grey, Photo::rgb, Photo::argb}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Bitmap original = NoisyPhoto(kind, 90, 40);
        Range wideRange;
        const auto wide = Tq::Application::Engine::HighDepthIntensity(original, wideRange);
        Range copyRange;
        const auto copy = Tq::Application::SaveImageProgress::MakeIntensityImage(
            Tq::Image::ReduceToEightBits(original, false), copyRange);
        EXPECT_EQ(copyRange, wideRange);
        ASSERT_EQ(copy.size(), wide.size());
        for (std::size_t i = 0; i < wide.size(); ++i) {
            ASSERT_EQ(copy[i], wide[i]) << "pixel " << i;
        }
    }
}

// The batch's settings for a case: the method, the output range and the adjust panel's values.
struct BatchSettings {
    LumoraMethodType method = LumoraMethodType::lumora;
    IntensityOutputType output = IntensityOutputType::keepIntensity;
    int32_t strength = 100;
    double contrastLimit = 0;
    TileGrid tiles{};
    double gamma = 0;  // 0: automatic

    EnhanceConfig Config() const {
        EnhanceConfig config;
        config.SetLumoraMethod(method);
        config.SetIntensityOutputMethod(output);
        config.SetStrength(strength);
        config.SetContrastLimit(contrastLimit);
        config.SetTiles(tiles);
        config.SetIsAutoGamma(gamma == 0);
        if (gamma != 0) {
            config.SetGamma(gamma);
        }
        return config;
    }
};

class HighDepthSave;

struct SaveCase {
    const char* name;
    Photo photo;
    std::function<void(HighDepthSave&)> act;  // runs the window as a user would
    BatchSettings batch;                      // the same settings for lumora-batch
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class HighDepthSave : public ViewerTest, public ::testing::WithParamInterface<SaveCase> {
  public:
    using ViewerTest::Button;
    using ViewerTest::Choose;
    using ViewerTest::Picture;
    using ViewerTest::prompts;
    using ViewerTest::Radio;
    using ViewerTest::Shown;

    void SetUp() override {
        ViewerTest::SetUp();
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
    }

    template <class T>
    T* Control(const char* name) const {
        T* w = viewer->Adjust()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Local() const { viewer->findChild<QAction*>(QStringLiteral("itmLocal"))->trigger(); }
    void Limit(double limit) const {
        Control<QCheckBox>("chkContrastLimit")->setChecked(true);
        Control<QDoubleSpinBox>("numContrastLimit")->setValue(limit);
    }
    void Strength(int percent) const { Control<QSpinBox>("numStrength")->setValue(percent); }
    void Tiles(int columns, int rows) const {
        Control<QSpinBox>("numTileColumns")->setValue(columns);
        Control<QSpinBox>("numTileRows")->setValue(rows);
    }
    void ManualGamma(double gamma) const {
        Choose(Radio("rdoGammaManual"));
        Gamma()->setValue(gamma);
        // The batch's domain of a set gamma (the window starts from the photo's own).
        Spin("numGammaUpperLimit")->setValue(255);
        Spin("numGammaLowerLimit")->setValue(0);
    }
    bool Moving() const { return viewer->Adjust()->Moving(); }
    // Lets the adjust panel's controls rest, so that the whole photo is enhanced with them.
    void Rest() const { QTRY_VERIFY(!Moving()); }

    QString Save(const QString& name, int filter) {
        const QString path = dir.filePath(name);
        prompts.saveAnswers.push_back({path, filter});
        Button("btnSaveAsImageFile")->click();
        return path;
    }
    // What the batch's per-file step writes for `input` with `settings`.
    QString Batch(const QString& input, const BatchSettings& settings, ImageFileType type,
                  const QString& name) const {
        const QString path = dir.filePath(name);
        Tq::Application::JobItem item{
            input.toStdString(), path.toStdString(), Tq::Application::ItemStatus::planned, {}};
        Tq::Application::RunItem(item, {settings.Config(), type});
        EXPECT_EQ(item.status, Tq::Application::ItemStatus::written) << item.message;
        return path;
    }
};

Bitmap LoadWide(const QString& path) {
    return Variety::LoadImageFile(path.toStdString(), HighDepthLoad());
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_P(HighDepthSave, SavedFileIsWhatTheBatchWrites) {
    const SaveCase& c = GetParam();
    const QString photo = Write(QStringLiteral("photo.png"), NoisyPhoto(c.photo, 96, 72));
    ASSERT_TRUE(viewer->LoadBitmap(photo));
    c.act(*this);
    ASSERT_TRUE(SaveEnabled());

    const Bitmap saved = LoadWide(Save(QStringLiteral("saved.png"), 1));
    EXPECT_EQ(Tq::Raster::IsHighDepth(saved.Format()), c.photo != Photo::eightBit);
    EXPECT_TRUE(SameBytes(
        LoadWide(Batch(photo, c.batch, ImageFileType::png, QStringLiteral("batch.png"))), saved));
    if (c.photo == Photo::eightBit) {
        // An 8-bit photo's file holds the very picture the window shows.
        EXPECT_TRUE(SamePixels(*Shown(), saved));
    }

    // JPEG holds 8 bits: the 16-bit result rounded, as the batch rounds it.
    const QByteArray jpeg = FileBytes(Save(QStringLiteral("saved.jpg"), 0));
    ASSERT_FALSE(jpeg.isEmpty());
    EXPECT_TRUE(jpeg ==
                FileBytes(Batch(photo, c.batch, ImageFileType::jpg, QStringLiteral("batch.jpg"))))
        << "the saved JPEG differs from the batch's";
    EXPECT_TRUE(prompts.errors.empty());
}

const SaveCase saveCases[] = {
    {"LocalMethod",
     Photo::rgb,
     [](HighDepthSave& t) { t.Local(); },
     {.method = LumoraMethodType::local}},
    {"LocalMethodWithTilesLimitAndStrength",
     Photo::grey,
     [](HighDepthSave& t) {
         t.Local();
         t.Tiles(4, 3);
         t.Limit(2.5);
         t.Strength(60);
         // Saved while the strength still moves: the file takes the whole photo, not the preview.
         EXPECT_TRUE(t.Moving());
     },
     {.method = LumoraMethodType::local,
      .strength = 60,
      .contrastLimit = 2.5,
      .tiles = TileGrid{4, 3}}},
    {"LumoraThenStrengthAndLimit",
     Photo::argb,
     [](HighDepthSave& t) {
         t.Choose(t.Radio("rdoOutputFullRange"));
         t.Button("btnLumora")->click();
         t.Strength(70);
         t.Limit(3.0);
         t.Rest();
     },
     {.output = IntensityOutputType::outputFullRange, .strength = 70, .contrastLimit = 3.0}},
    {"MixedThenStrength",
     Photo::rgb,
     [](HighDepthSave& t) {
         t.ManualGamma(1.8);
         t.Button("btnMixed")->click();
         t.Strength(45);
         t.Rest();
     },
     {.method = LumoraMethodType::mixed, .strength = 45, .gamma = 1.8}},
    // A run that fails leaves the result before it, which is saved with its own settings.
    {"FailedRunKeepsTheResultBefore",
     Photo::rgb,
     [](HighDepthSave& t) {
         const auto original = t.Picture()->Image();
         t.ManualGamma(0.7);
         t.Button("btnGammaCorrection")->click();
         const Bitmap* result = t.Shown();
         {
             // A lock held elsewhere makes the engine refuse the photo.
             const Tq::Raster::BitmapLock hold(*original, Tq::Raster::ImageLockMode::ReadOnly);
             t.Choose(t.Radio("rdoOutputFullRange"));
             t.Button("btnLumora")->click();
         }
         EXPECT_EQ(t.prompts.errors.size(), 1u);
         t.prompts.errors.clear();
         EXPECT_EQ(t.Shown(), result);
     },
     {.method = LumoraMethodType::gammaCorrection, .gamma = 0.7}},
    {"EightBitPhotoLocalThenLimit",
     Photo::eightBit,
     [](HighDepthSave& t) {
         t.Local();
         t.Limit(3.5);
         t.Rest();
     },
     {.method = LumoraMethodType::local, .contrastLimit = 3.5}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HighDepthSave, ::testing::ValuesIn(saveCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Tq::Test
