#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ClippingOverlay.h"
#include "app/CompareState.h"
#include "app/HighDepthPhoto.h"
#include "app/HistogramOverlay.h"
#include "app/LiveAdjust.h"
#include "app/PhotoFolders.h"
#include "config/EnhanceConfig.h"
#include "engine/Methods.h"
#include "libs/common/Range.h"
#include "libs/image/ImageTypes.h"
#include "libs/raster/Bitmap.h"
#include "libs/widgets/NumericUpDownFeature.h"
#include "libs/widgets/Prompts.h"

class QAction;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPainter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;

namespace Tq::Application {

class AdjustPanel;
class ExposurePanel;
class ThumbnailStrip;
class PaintBox;
class PictureBox;

// The viewer: one loaded image with what was computed from it at load time, the three
// enhancement methods, reset, save, the batch, help and About. Everything that would wait on
// a person goes through the prompts given to the constructor.
class LumoraViewer : public QMainWindow {
    Q_OBJECT
  public:
    explicit LumoraViewer(Tq::Image::IPrompts& prompts, QWidget* parent = nullptr);
    ~LumoraViewer() override;

    static constexpr const char* programName = "Lumora";
    static constexpr const char* resourceFileName = ".Lumora";
    static constexpr const char* iconResourceName = "ricnTitle";
    static constexpr const char* japanCulture = "ja-JP";
    static constexpr const char* jpManualFileName = "Lumora_Manual.pdf";
    static constexpr const char* enManualFileName = "Lumora_Manual_en.pdf";

    // The five spin-box configurations, from the bounds of EnhanceConfig.
    struct ViewFeature {
        ViewFeature() = delete;
        static constexpr Tq::Image::NumericUpDownFeature numLowerLimit{
            RangeD(EnhanceConfig::lowerLimitRange), 1.0, 0};
        static constexpr Tq::Image::NumericUpDownFeature numUpperLimit{
            RangeD(EnhanceConfig::upperLimitRange), 1.0, 0};
        static constexpr Tq::Image::NumericUpDownFeature numGamma{EnhanceConfig::gammaRange, 0.1,
                                                                  1};
        static constexpr Tq::Image::NumericUpDownFeature numGammaLowerLimit{
            RangeD(EnhanceConfig::gammaLowerLimitRange), 1.0, 0};
        static constexpr Tq::Image::NumericUpDownFeature numGammaUpperLimit{
            RangeD(EnhanceConfig::gammaUpperLimitRange), 1.0, 0};
    };

    // Decodes and analyses one image file and makes it the current image; on a TqException
    // the user is told and nothing changes. True when the image became current.
    bool LoadBitmap(const QString& fileName);

    // The output limits chosen by the output-range controls.
    Range GetLimits() const;
    // The gamma limits shown in the two gamma-limit boxes.
    Range GetGammaLimits() const;
    // The settings that the batch command hands to the batch dialog.
    EnhanceConfig BatchConfig() const;

    // The help document for a culture name such as "ja-JP".
    static QString ManualFileNameFor(const QString& cultureName);
    // The culture that governs numbers and dates, from LC_ALL, else LC_NUMERIC, else LANG (the
    // first that is set and not empty): "ja_JP.UTF-8@mod" gives "ja-JP", "ja" stays "ja".
    static QString CurrentCultureName();

    // What the picture area shows: nothing, the loaded picture, or the enhanced one.
    using Shown = CompareState::Shown;
    Shown ShownPicture() const;
    // The intensity histogram of the shown picture, as the overlay draws it.
    const std::array<int64_t, 256>* ShownHistogram();
    // Whether an enhanced picture exists that has not been saved.
    bool HasUnsavedResult() const { return unsaved_; }

    // Strength, limit and tiles beside the three groups (ViewerAdjust.cpp), and what the live
    // preview computes with.
    AdjustPanel* Adjust() const { return adjust_; }
    const LiveAdjust& Live() const { return live_; }

  public slots:
    void itmLocal_Click();
    void itmAdjust_Click();
    void btnLoadImageFile_Click();
    void btnLumora_Click();
    void btnGammaCorrection_Click();
    void btnMixed_Click();
    void btnReset_Click();
    void btnSaveAsImageFile_Click();
    void btnMultiLoadAndSave_Click();
    void btnExit_Click();
    void itmViewHelp_Click();
    void itmAboutVersion_Click();
    void itmShowOriginal_Toggled();
    void itmHistogram_Toggled();
    void itmShowClipping_Toggled();
    void itmFullScreen_Toggled();
    void itmNextPhoto_Click();
    void itmPreviousPhoto_Click();
    void itmApplyAgain_Click();

    void rdoKeepIntensityRange_Click();
    void rdoGammaAuto_Click();
    void numLowerLimit_ValueChanged();
    void numUpperLimit_ValueChanged();
    void numGamma_ValueChanged();
    void numGammaLowerLimit_ValueChanged();
    void numGammaUpperLimit_ValueChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void InitializeComponent();
    void picImage_DragEnter(QDragEnterEvent* e);
    void picImage_DragDrop(QDropEvent* e);
    void picGammaCurve_Paint(QPainter& painter);

    // Runs one method under the wait cursor and shows the outcome; a result is remembered with
    // the enhancement it was made by, for its 16-bit save.
    template <class Method>
    void Execute(const char* methodName, const Enhancement& enhancement, Method method);
    // Runs `method` (a row of the method table) on the photo with the settings the controls
    // show: what every method's button and menu entry does.
    void RunMethod(LumoraMethodType method);
    // Shows the chosen picture (the original while the compare key is held or the View menu
    // says so), its caption and histogram; the view stays where it is for the same photo.
    void ShowPicture(bool keepView);
    void UpdateTitle();
    // "8 of 20" and the photo's pixel size in the status line.
    void UpdateStatus();
    // The compare key `\`, wherever the focus is in this window.
    bool CompareKeyEvent(QObject* watched, QEvent* event);
    // Loads the next or previous photo of the folder of the photo last stepped to or loaded.
    void Browse(bool forward);
    // The method run last and the choices of the controls it ran with, for Apply Again.
    void RememberRun(LumoraMethodType method);
    // Enables each command and button from what the window holds: a photo, a result, a run to
    // apply again.
    void updateActions();
    void ShowError(const QString& text);
    // The adjusted settings for `method`, and the live preview (ViewerAdjust.cpp). The local
    // method and the adjust panel join the Enhance menu after the three methods.
    void InitializeAdjust();
    Enhancement CurrentEnhancement(LumoraMethodType method) const;
    void AdjustChanged();
    void AdjustRested();
    // Execute for the additions in files of their own.
    void ExecuteMethod(const char* methodName, const Enhancement& enhancement,
                       const std::function<Bitmap(const Bitmap&)>& method);
    // Writes both ends of a pair so that the lower/upper coupling moves neither.
    static void WritePair(QSpinBox* lower, QSpinBox* upper, Range values);
    // The lower/upper coupling: the box that has just changed gives way.
    static void KeepLowerBelow(QSpinBox* lower, QSpinBox* upper);
    static void KeepUpperAbove(QSpinBox* lower, QSpinBox* upper);

    Tq::Image::IPrompts& prompts_;

    // The current image and what the last successful load computed from it.
    std::string fileNameBody;
    Range intensityRange;
    std::shared_ptr<const Bitmap> bmp;
    IntensityImage intensityImage;
    Histogram histogram;
    double defaultGamma;
    Range defaultGammaLimits;
    // The result of the last successful execution on the current image; a load drops it.
    std::shared_ptr<const Bitmap> enhancedBmp;
    HighDepthPhoto highDepth_;  // the 16-bit original of a 16-bit photo
    QString enhancedMethod_;
    QString fileName_;
    // The loaded photo's full path, and where next/previous go on from: the photo last stepped
    // to (loaded or not) or loaded otherwise.
    QString loadedPath_;
    QString browseFrom_;
    PhotoFolders folders_;
    std::optional<EnhanceConfig> lastRun_;  // BatchConfig() with the method run
    bool maximizedBeforeFullScreen_ = false;
    CompareState compare_;
    bool unsaved_ = false;
    bool keepViewOnLoad_ = false;  // stepping through a folder

    // The quality of lossy saves, as last chosen in the save dialog during this run.
    int jpegQuality_ = Tq::Image::SaveOptions{}.jpegQuality;
    std::optional<std::array<int64_t, 256>> enhancedHistogram_;
    // The pixels with a channel at 0 or 255 of the original and of the result, which the
    // histogram's legend gives as shares.
    std::optional<ClipCounts> originalClip_;
    std::optional<ClipCounts> enhancedClip_;
    std::optional<HistogramOverlay::ChannelCounts> originalChannels_;
    std::optional<HistogramOverlay::ChannelCounts> enhancedChannels_;
    ClipCounts ClippedOf(Shown which);
    std::array<int64_t, 256> originalHistogram_{};
    // The method of the last execution, which the adjust panel's controls re-run; the picture
    // computed on a small copy while they move, shown instead of the enhanced one until they rest.
    std::optional<LumoraMethodType> lastMethod_;
    std::shared_ptr<const Bitmap> previewBmp_;
    LiveAdjust live_;
    AdjustPanel* adjust_ = nullptr;
    QAction* itmLocal = nullptr;
    QAction* itmAuto = nullptr;  // Enhance > Auto: the automatic correction
    QAction* itmAdjust = nullptr;

    Tq::Image::ToolTip tipLumoraViewer;

    QMenuBar* mnuMainMenu = nullptr;
    QMenu* itmFile = nullptr;
    QAction* itmLoadImageFile = nullptr;
    QAction* itmSaveAsImageFile = nullptr;
    QAction* itmMultiLoadAndSave = nullptr;
    QAction* itmExit = nullptr;
    QMenu* itmView = nullptr;
    QAction* itmShowOriginal = nullptr;
    QAction* itmHistogram = nullptr;
    QAction* itmFitToWindow = nullptr;
    QAction* itmActualSize = nullptr;
    QAction* itmZoomIn = nullptr;
    QAction* itmZoomOut = nullptr;
    QAction* itmShowClipping = nullptr;
    QAction* itmSplitView = nullptr;
    QAction* itmExposureData = nullptr;  // View > Exposure Data: the panel shown or hidden
    ExposurePanel* exposure_ = nullptr;
    QAction* itmThumbnailStrip = nullptr;  // View > Thumbnail Strip
    ThumbnailStrip* strip_ = nullptr;
    QAction* itmFullScreen = nullptr;
    QAction* itmNextPhoto = nullptr;
    QAction* itmPreviousPhoto = nullptr;
    QMenu* itmHelp = nullptr;
    QAction* itmViewHelp = nullptr;
    QAction* itmAboutVersion = nullptr;
    QMenu* itmEnhance = nullptr;
    QAction* itmLumora = nullptr;
    QAction* itmGammaCorrection = nullptr;
    QAction* itmMixed = nullptr;
    QAction* itmApplyAgain = nullptr;
    QAction* itmReset = nullptr;
    QSplitter* splMain = nullptr;
    PictureBox* picImage = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnLoadImageFile = nullptr;
    QPushButton* btnReset = nullptr;
    QGroupBox* grpLumora = nullptr;
    QRadioButton* rdoKeepIntensityRange = nullptr;
    QRadioButton* rdoOutputFullRange = nullptr;
    QRadioButton* rdoManualRange = nullptr;
    QLabel* lblLowerLimit = nullptr;
    QSpinBox* numLowerLimit = nullptr;
    QLabel* lblUpperLimit = nullptr;
    QSpinBox* numUpperLimit = nullptr;
    QPushButton* btnLumora = nullptr;
    QGroupBox* grpGammaCorrection = nullptr;
    QRadioButton* rdoGammaAuto = nullptr;
    QRadioButton* rdoGammaManual = nullptr;
    QLabel* lblGamma = nullptr;
    QDoubleSpinBox* numGamma = nullptr;
    QLabel* lblGammaLowerLimit = nullptr;
    QSpinBox* numGammaLowerLimit = nullptr;
    QLabel* lblGammaUpperLimit = nullptr;
    QSpinBox* numGammaUpperLimit = nullptr;
    QPushButton* btnGammaCorrection = nullptr;
    PaintBox* picGammaCurve = nullptr;
    QGroupBox* grpMixed = nullptr;
    QPushButton* btnMixed = nullptr;
    QPushButton* btnSaveAsImageFile = nullptr;
    QPushButton* btnMultiLoadAndSave = nullptr;
};

}  // namespace Tq::Application
