#pragma once

#include <QLabel>
#include <QStringList>

#include "libs/image/Exposure.h"

namespace Tq::Application {

// The exposure data of the loaded photo (camera, lens, exposure time, aperture, ISO, date) in a
// small panel in the picture area's top-right corner, below the caption's row: the histograms
// keep the bottom edge and the caption the top-left corner. It lets the mouse through to the
// picture.
class ExposurePanel : public QLabel {
    Q_OBJECT
  public:
    explicit ExposurePanel(QWidget* picture);

    // The photo's data; nullptr when no photo is loaded (the panel then stays hidden).
    void SetExposure(const Tq::Image::Exposure* exposure);
    // Shown or hidden by the person; remembered for the rest of the session, so that a window
    // opened later starts the same way.
    void SetWanted(bool wanted);
    static bool& WantedForSession();

    // The panel's lines for `exposure`: "Canon EOS R5", "RF24-105mm F4 L", "1/250 s  f/8  ISO
    // 100", "2024-05-17 14:03:22"; one "No exposure data" line when it holds none.
    static QStringList LinesOf(const Tq::Image::Exposure& exposure);
    // "1/250 s", "0.8 s", "30 s"; "f/2.8", "f/8".
    static QString ExposureTimeText(const Tq::Image::Exposure::Ratio& seconds);
    static QString ApertureText(const Tq::Image::Exposure::Ratio& fNumber);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Place();
    void UpdateShown();
    bool hasPhoto_ = false;
};

}  // namespace Tq::Application
