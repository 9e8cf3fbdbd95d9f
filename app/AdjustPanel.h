#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include "config/EnhanceConfig.h"

class QCheckBox;
class QDoubleSpinBox;
class QSlider;
class QSpinBox;

namespace Tq::Application {

// The settings that shape a result beside the window's three groups: strength, contrast limit
// and the local method's tiles, in a small tool window of their own so that the window's fixed
// layout stays as it is. It exposes values and signals, never pixels; bounds and defaults come
// from EnhanceConfig.
class AdjustPanel : public QDialog {
    Q_OBJECT
  public:
    explicit AdjustPanel(QWidget* parent = nullptr);

    // After this long without a change the controls are taken to rest.
    static constexpr int restMilliseconds = 250;

    int32_t Strength() const;
    // 0 when the limit is off.
    double ContrastLimit() const;
    TileGrid Tiles() const;
    // The three into `config`, beside the settings it already holds.
    void WriteTo(EnhanceConfig& config) const;

    // Where the panel of `panel` size opens: beside the window (right, else left) when the
    // screen has room, else over the window's part left of the picture (its controls), else
    // against the screen's right edge; never over the picture where any of those fits. Top
    // aligned with the picture, inside the screen. All in global coordinates.
    static QPoint PlaceBeside(QRect screen, QRect window, QRect picture, QSize panel);

    // Whether a change has not yet come to rest.
    bool Moving() const { return rest_.isActive(); }

  signals:
    // At every step of every control.
    void Changed();
    // Once the controls have rested (or a slider was let go) after changes.
    void Rested();

  private:
    void OnChange();

    QSlider* sldStrength = nullptr;
    QSpinBox* numStrength = nullptr;
    QCheckBox* chkContrastLimit = nullptr;
    QDoubleSpinBox* numContrastLimit = nullptr;
    QSpinBox* numTileColumns = nullptr;
    QSpinBox* numTileRows = nullptr;
    QTimer rest_;
};

}  // namespace Tq::Application
