// The window's additions for shaping a result: the Enhance menu with the local method, the
// adjust panel (strength, contrast limit, tiles) and its live preview.

#include <QAction>
#include <QDoubleSpinBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "app/AdjustPanel.h"
#include "app/LumoraViewer.h"
#include "app/PictureBox.h"

namespace Tq::Application {

void LumoraViewer::InitializeAdjust() {
    itmLocal = itmEnhance->addAction(tr("L&ocal Equalisation"));
    itmLocal->setObjectName(QStringLiteral("itmLocal"));
    itmLocal->setShortcut(QKeySequence(Qt::ALT | Qt::Key_4));
    itmLocal->setEnabled(false);
    itmAuto = itmEnhance->addAction(tr("A&uto"));
    itmAuto->setObjectName(QStringLiteral("itmAuto"));
    itmAuto->setShortcut(QKeySequence(Qt::ALT | Qt::Key_5));
    itmAuto->setEnabled(false);
    itmEnhance->addSeparator();
    itmAdjust = itmEnhance->addAction(tr("Adjust &Strength and Limit..."));
    itmAdjust->setObjectName(QStringLiteral("itmAdjust"));
    itmAdjust->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));

    adjust_ = new AdjustPanel(this);
    connect(itmLocal, &QAction::triggered, this, &LumoraViewer::itmLocal_Click);
    connect(itmAuto, &QAction::triggered, this, [this] { RunMethod(LumoraMethodType::automatic); });
    connect(itmAdjust, &QAction::triggered, this, &LumoraViewer::itmAdjust_Click);
    connect(adjust_, &AdjustPanel::Changed, this, &LumoraViewer::AdjustChanged);
    connect(adjust_, &AdjustPanel::Rested, this, &LumoraViewer::AdjustRested);
}

void LumoraViewer::itmAdjust_Click() {
    if (!adjust_->isVisible()) {
        // Beside the picture it adjusts, never over it.
        adjust_->adjustSize();
        const QRect picture(picImage->mapToGlobal(QPoint(0, 0)), picImage->size());
        const QScreen* screen = this->screen();
        const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
        const QSize frame = adjust_->frameGeometry().size().expandedTo(adjust_->sizeHint());
        adjust_->move(AdjustPanel::PlaceBeside(available, frameGeometry(), picture, frame));
    }
    adjust_->show();
    adjust_->raise();
    adjust_->activateWindow();
}

Enhancement LumoraViewer::CurrentEnhancement(LumoraMethodType method) const {
    // Through the batch's settings, so that the limit the local method takes without one is
    // decided where the batch decides it; the range and gamma are pinned to the values shown
    // (the gamma estimated at load time among them), which are what the window runs with.
    EnhanceConfig config = BatchConfig();
    config.SetLumoraMethod(method);
    adjust_->WriteTo(config);
    config.SetIntensityOutputMethod(IntensityOutputType::manualRange);
    config.SetLimits(GetLimits());
    config.SetIsAutoGamma(false);
    return Resolve(config, {intensityRange, histogram, intensityImage.size()});
}

void LumoraViewer::itmLocal_Click() {
    RunMethod(LumoraMethodType::local);
}

void LumoraViewer::AdjustChanged() {
    if (!bmp || !lastMethod_ || !enhancedBmp) {
        return;
    }
    // A zoomed view shows the photo's own pixels, so only the whole photo will do there.
    if (!picImage->IsFitted()) {
        AdjustRested();
        return;
    }
    const qreal ratio = picImage->devicePixelRatioF();
    try {
        previewBmp_ = std::make_shared<const Bitmap>(live_.Preview(
            CurrentEnhancement(*lastMethod_), static_cast<int32_t>(picImage->width() * ratio),
            static_cast<int32_t>(picImage->height() * ratio)));
    } catch (const std::exception&) {
        // The whole photo, once the control rests, tells the user what went wrong.
        previewBmp_.reset();
        return;
    }
    ShowPicture(true);
}

void LumoraViewer::AdjustRested() {
    previewBmp_.reset();
    if (!bmp || !lastMethod_ || !enhancedBmp) {
        return;
    }
    const Enhancement e = CurrentEnhancement(*lastMethod_);
    ExecuteMethod(MethodOf(e.method).caption, e,
                  [this, &e](const Bitmap&) { return live_.Full(e); });
}

}  // namespace Tq::Application
