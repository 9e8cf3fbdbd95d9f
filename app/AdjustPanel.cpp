/*
 * Builds a small non-modal dialog for strength, contrast limit and tile grid, and reports edits to
 * its owner. Edits that alter a reported value end in OnChange, which restarts one single-shot
 * timer and emits Changed; the timer running out, or the slider being let go, emits Rested. The
 * widgets themselves hold the values: the getters read them directly and WriteTo passes the
 * getters' results to a config. PlaceBeside stands apart from this, being plain geometry on its
 * arguments.
 */
#include "app/AdjustPanel.h"

#include <algorithm>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

namespace Tq::Application {

namespace {

// With keyboard tracking off, typing "12" reports 12 once on Enter or loss of focus, not 1 and
// then 12.
QSpinBox* TileBox(QWidget* parent, const char* name, int32_t value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(EnhanceConfig::tileCountRange.Lower(), EnhanceConfig::tileCountRange.Upper());
    box->setValue(value);
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace

AdjustPanel::AdjustPanel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AdjustPanel"));
    setWindowTitle(tr("Adjust"));
    setModal(false);
    const EnhanceConfig defaults;

    sldStrength = new QSlider(Qt::Horizontal, this);
    sldStrength->setObjectName(QStringLiteral("sldStrength"));
    sldStrength->setRange(EnhanceConfig::strengthRange.Lower(),
                          EnhanceConfig::strengthRange.Upper());
    sldStrength->setValue(defaults.Strength());
    sldStrength->setPageStep(10);
    numStrength = new QSpinBox(this);
    numStrength->setObjectName(QStringLiteral("numStrength"));
    // The range is copied from the slider because the two set each other's value; with different
    // bounds one would clamp what the other sent.
    numStrength->setRange(sldStrength->minimum(), sldStrength->maximum());
    numStrength->setValue(sldStrength->value());
    numStrength->setSuffix(QStringLiteral(" %"));
    numStrength->setKeyboardTracking(false);
    auto* strengthRow = new QHBoxLayout;
    strengthRow->addWidget(sldStrength, 1);
    strengthRow->addWidget(numStrength);

    chkContrastLimit = new QCheckBox(tr("&Limit"), this);
    chkContrastLimit->setObjectName(QStringLiteral("chkContrastLimit"));
    chkContrastLimit->setToolTip(tr("Keep flat areas calm; the local method is always limited"));
    numContrastLimit = new QDoubleSpinBox(this);
    numContrastLimit->setObjectName(QStringLiteral("numContrastLimit"));
    numContrastLimit->setRange(EnhanceConfig::contrastLimitRange.Lower(),
                               EnhanceConfig::contrastLimitRange.Upper());
    numContrastLimit->setDecimals(1);
    numContrastLimit->setSingleStep(0.5);
    // The recommended value waits in the disabled box, so ticking the limit applies it at once;
    // until then ContrastLimit() returns 0.
    numContrastLimit->setValue(EnhanceConfig::recommendedContrastLimit);
    numContrastLimit->setKeyboardTracking(false);
    numContrastLimit->setEnabled(false);
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(chkContrastLimit);
    limitRow->addWidget(numContrastLimit, 1);

    numTileColumns = TileBox(this, "numTileColumns", defaults.Tiles().columns);
    numTileRows = TileBox(this, "numTileRows", defaults.Tiles().rows);
    auto* tilesRow = new QHBoxLayout;
    tilesRow->addWidget(numTileColumns);
    tilesRow->addWidget(new QLabel(QStringLiteral("x"), this));
    tilesRow->addWidget(numTileRows);

    auto* form = new QFormLayout(this);
    auto* strengthLabel = new QLabel(tr("&Strength:"), this);
    strengthLabel->setBuddy(sldStrength);
    form->addRow(strengthLabel, strengthRow);
    form->addRow(tr("Contrast limit:"), limitRow);
    auto* tilesLabel = new QLabel(tr("Local &tiles:"), this);
    tilesLabel->setBuddy(numTileColumns);
    form->addRow(tilesLabel, tilesRow);

    rest_.setSingleShot(true);
    rest_.setInterval(restMilliseconds);
    connect(&rest_, &QTimer::timeout, this, &AdjustPanel::Rested);

    // Slider and box drive each other without looping, because setValue with an unchanged value
    // emits nothing. Entering 70 in the box moves the slider, whose handler sets the box to 70
    // again without effect and calls OnChange once. The box is set first so that listeners to
    // Changed find both in step.
    connect(sldStrength, &QSlider::valueChanged, this, [this](int v) {
        numStrength->setValue(v);
        OnChange();
    });
    connect(numStrength, &QSpinBox::valueChanged, sldStrength, &QSlider::setValue);
    connect(sldStrength, &QSlider::sliderReleased, this, [this] {
        // Let go: the whole photo at once, no need to wait.
        if (rest_.isActive()) {
            // Stopped before the signal, so that Moving() is already false in the slots and the
            // timeout cannot emit Rested a second time.
            rest_.stop();
            emit Rested();
        }
    });
    connect(chkContrastLimit, &QCheckBox::toggled, this, [this](bool on) {
        numContrastLimit->setEnabled(on);
        OnChange();
    });
    // While the box is unticked the reported limit is 0 whatever the number says, so a new number
    // is no change.
    connect(numContrastLimit, &QDoubleSpinBox::valueChanged, this, [this] {
        if (chkContrastLimit->isChecked()) {
            OnChange();
        }
    });
    connect(numTileColumns, &QSpinBox::valueChanged, this, &AdjustPanel::OnChange);
    connect(numTileRows, &QSpinBox::valueChanged, this, &AdjustPanel::OnChange);
}

void AdjustPanel::OnChange() {
    // Starting a running timer begins its wait afresh, so Rested follows the last change of a
    // series. It starts before the signal so that Moving() is true inside the slots of Changed.
    rest_.start();
    emit Changed();
}

int32_t AdjustPanel::Strength() const {
    return sldStrength->value();
}

double AdjustPanel::ContrastLimit() const {
    return chkContrastLimit->isChecked() ? numContrastLimit->value() : 0.0;
}

TileGrid AdjustPanel::Tiles() const {
    return {numTileColumns->value(), numTileRows->value()};
}

void AdjustPanel::WriteTo(EnhanceConfig& config) const {
    config.SetStrength(Strength());
    config.SetContrastLimit(ContrastLimit());
    config.SetTiles(Tiles());
}

QPoint AdjustPanel::PlaceBeside(QRect screen, QRect window, QRect picture, QSize panel) {
    constexpr int gap = 8;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a panel taller than the screen then starts at the screen's top. On a screen of
    // rows 0 to 1079, a 300 high panel beside a picture at 900 moves up to 780.
    const int top = std::clamp(picture.top(), screen.top(),
                               std::max(screen.top(), screen.bottom() + 1 - panel.height()));
    // QRect::right() is the last column inside, hence the + 1. With a window ending at column 999
    // the panel starts at 1008, and a 200 wide one needs a screen reaching column 1207.
    const int right = window.right() + 1 + gap;
    if (right + panel.width() <= screen.right() + 1) {
        return {right, top};
    }
    const int left = window.left() - gap - panel.width();
    if (left >= screen.left()) {
        return {left, top};
    }
    const int controls = picture.left() - panel.width();
    if (controls >= screen.left()) {
        return {controls, top};
    }
    // If the panel is wider than the screen, its left edge stays visible and the right one is cut
    // off.
    return {std::max(screen.left(), screen.right() + 1 - panel.width()), top};
}

}  // namespace Tq::Application
