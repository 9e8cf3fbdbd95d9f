/*
 * Makes small synthetic bitmaps and supplies a gtest fixture that drives a real LumoraViewer
 * window without a user. A test queues its answers in `prompts`, writes a bitmap into the
 * temporary folder, loads it by path, presses controls found by object name, and then reads back
 * the picture area or the recorded errors. The viewer works on the fixture's own `prompts`, so an
 * answer has to be queued before the action that asks for it. Gtest builds a new fixture for every
 * test, so no window, answer or file carries over.
 */
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/BitmapImage.h"
#include "app/LumoraViewer.h"
#include "app/PictureBox.h"
#include "libs/image/Variety.h"
#include "libs/raster/Bitmap.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/PixelCompare.h"
#include "tests/support/RecordingPrompts.h"

namespace Tq::Test {

using Tq::Application::LumoraViewer;
using Tq::Application::PictureBox;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

// A grey 24-bit image whose intensities run from `lower` (left) to `upper` (right column).
inline Bitmap GreyRamp(int width, int height, int lower, int upper) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < width; ++x) {
            // Multiplying before dividing keeps the integer steps even: width 5 with 40..200 gives
            // 40, 80, 120, 160, 200. The width must be at least 2, or the divisor is zero.
            const auto v = static_cast<uint8_t>(lower + (upper - lower) * x / (width - 1));
            row[3 * x] = v;
            row[3 * x + 1] = v;
            row[3 * x + 2] = v;
        }
    }
    return bmp;
}

// A colour 24-bit image whose brightest channel runs from `lower` to `upper`, with a hue that
// changes down the rows.
inline Bitmap ColourRamp(int width, int height, int lower, int upper) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < width; ++x) {
            const int v = lower + (upper - lower) * x / (width - 1);
            // Rows repeat in threes: for v = 200 this byte is 66, 133, then 200, beside a constant
            // 133 and 200. It never exceeds v, so the brightest channel stays v.
            row[3 * x] = static_cast<uint8_t>(v * (y % 3 + 1) / 3);
            row[3 * x + 1] = static_cast<uint8_t>(v * 2 / 3);
            row[3 * x + 2] = static_cast<uint8_t>(v);
        }
    }
    return bmp;
}

inline Bitmap Constant(int width, int height, uint8_t value) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < 3 * width; ++x) {
            row[x] = value;
        }
    }
    return bmp;
}

// A fresh window with recording prompts, and a folder for test images.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        viewer = std::make_unique<LumoraViewer>(prompts);
    }
    void TearDown() override {
        // The window goes first, so that a wait cursor released during its destruction still
        // counts as released.
        viewer.reset();
        EXPECT_EQ(prompts.waitDepth, 0) << "wait cursor left on";
    }

    // Searches all descendants of the window by type and object name. A miss is recorded without
    // stopping the test, and the null pointer goes back to the caller.
    template <class T>
    T* Find(const char* name) const {
        T* w = viewer->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QRadioButton* Radio(const char* name) const { return Find<QRadioButton>(name); }
    QSpinBox* Spin(const char* name) const { return Find<QSpinBox>(name); }
    QDoubleSpinBox* Gamma() const { return Find<QDoubleSpinBox>("numGamma"); }
    PictureBox* Picture() const { return Find<PictureBox>("picImage"); }
    const Bitmap* Shown() const { return Picture()->Image().get(); }

    // Writes `bmp` as a PNG (lossless, so the intensities survive) and returns its path.
    QString Write(const QString& name, const Bitmap& bmp) const {
        const QString path = dir.filePath(name);
        Tq::Image::Variety::SaveAsImageFile(path.toStdString(), Tq::Image::ImageFileType::png, bmp);
        return path;
    }
    QString WriteRamp(const QString& name, int lower, int upper) const {
        return Write(name, ColourRamp(64, 48, lower, upper));
    }

    // Chooses a radio button as the user does, running its click handler.
    static void Choose(QRadioButton* r) { r->click(); }

    bool ExecuteEnabled() const {
        return Button("btnLumora")->isEnabled() && Button("btnGammaCorrection")->isEnabled() &&
               Button("btnMixed")->isEnabled() && Button("btnReset")->isEnabled();
    }
    // Not the negation of ExecuteEnabled: with the four buttons in mixed states both return false,
    // so a test must ask for the state it expects.
    bool ExecuteDisabled() const {
        return !Button("btnLumora")->isEnabled() && !Button("btnGammaCorrection")->isEnabled() &&
               !Button("btnMixed")->isEnabled() && !Button("btnReset")->isEnabled();
    }
    bool SaveEnabled() const { return Button("btnSaveAsImageFile")->isEnabled(); }

    // Declared before `viewer`, so it is destroyed after the window that uses it.
    RecordingPrompts prompts;
    std::unique_ptr<LumoraViewer> viewer;
    QTemporaryDir dir;
};

}  // namespace Tq::Test
