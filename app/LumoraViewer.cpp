/*
 * Runs the main window: it builds the menus, the control panel and the picture area, loads photos,
 * enhances them and saves the results. LoadBitmap analyses a photo into local variables and
 * replaces the shared state only once all steps have succeeded. Buttons and menu items lead to
 * RunMethod, which turns the controls into an Enhancement for Execute; that stores enhancedBmp and
 * drops the figures cached for the previous result. ShowPicture draws from this state, with
 * compare_ choosing between original and result. Any new code that replaces bmp or enhancedBmp
 * must reset the matching caches and then call ShowPicture and updateActions.
 */
#include "app/LumoraViewer.h"

#include "app/AdjustPanel.h"
#include "app/ExposurePanel.h"
#include "app/ThumbnailStrip.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStringList>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "app/FolderBrowser.h"
#include "app/GammaCurve.h"
#include "app/PictureBox.h"
#include "app/Resources.h"
#include "batch/BatchConfig.h"
#include "batch/MultiLoadAndSave.h"
#include "batch/SaveImageProgress.h"
#include "libs/common/General.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/widgets/MessageTexts.h"
#include "libs/widgets/VarietyDialogs.h"

namespace Tq::Application {

using Tq::Common::TqException;
using Tq::Image::WaitCursor;

namespace {

// The macro only marks the text for translation under the window's context; tr() looks it up when
// the message is built, once a translation can be in place.
constexpr const char* helpFailedPrefix =
    QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "1017:Failed to open the help file:");

// Runs `work` under the wait cursor and returns its failure, or an empty one: a TqException's
// own, or `step` that ran out of memory.
template <class Work>
Tq::Common::Failure FailureOf(Tq::Image::IPrompts& prompts, Tq::Common::Reason step, Work&& work) {
    using Tq::Common::Failure;
    // Lives only as long as this function, so the wait cursor's scope has ended before a caller
    // shows the returned failure in a message box.
    WaitCursor wait(prompts);
    try {
        work();
    } catch (const TqException& e) {
        return e.Why();
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about what was being done, so the caller's `step` is
        // wrapped round it. Exceptions of other types are not caught here and reach the caller.
        return Failure(step).Wrapping(Failure(Tq::Common::Reason::outOfMemory));
    }
    return {};
}

// A failure as shown, in the window's words: the engine's steps do not say which file they are
// about, so the file's name goes in front of them, quoted as the image library quotes it; a
// failure that already names a file (cannot read or write it) is shown as it is.
QString NamingTheFile(const QString& name, const Tq::Common::Failure& failure) {
    using Tq::Common::Reason;
    const QString message = Tq::Image::TranslatedMessage(failure);
    // One part that names a file is enough, wherever it stands in the chain. Without one, a
    // message M about photo.jpg becomes "photo.jpg": M, with the name in quotes.
    for (const Tq::Common::Failure::Part& part : failure.parts) {
        if (part.reason == Reason::cannotRead || part.reason == Reason::cannotWrite) {
            return message;
        }
    }
    return u'"' + name + u'"' + QStringLiteral(": ") + message;
}

// The first dropped item when it is a local file or folder.
std::optional<QString> FirstDroppedPath(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
        return std::nullopt;
    }
    // Later items are not looked at: a web link followed by a local file counts as no file, and of
    // several dropped photos the first is taken.
    const QUrl first = data->urls().front();
    if (!first.isLocalFile()) {
        return std::nullopt;
    }
    return first.toLocalFile();
}

// The parent owns the button, as it does the widgets of the other Make functions, so the returned
// pointer must not be deleted by hand.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& caption, QPoint at) {
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(QString::fromLatin1(name));
    r->move(at);
    r->adjustSize();  // radio buttons size themselves to their text
    return r;
}

// The access key in the caption moves the focus to `buddy`, because a label takes no input itself.
// The buddy must therefore be made before its label.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QPoint at,
                  QWidget* buddy) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    l->move(at);
    l->adjustSize();
    return l;
}

template <class Box>
Box* MakeSpinBox(QWidget* parent, const char* name, QRect place) {
    auto* s = new Box(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setGeometry(place);
    // The value changes when the user commits it (Enter, arrows, leaving the box), not at
    // every keystroke: typing "150" must not pass through 1 and 15 and trip the coupling.
    s->setKeyboardTracking(false);
    // The window starts with the automatic choices checked, whose values are not editable. The
    // radio button handlers enable the boxes when a manual choice is clicked.
    s->setEnabled(false);
    return s;
}

// The caption with its access-key marks removed, as a button shows it.
QString ShownCaption(QString caption) {
    // The doubled mark is parked as \x01 so that removing the single ones does not take it too:
    // "&Multi-Load&&Save..." loses its first mark and ends as "Multi-Load&Save...".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption;
}

// The fixed button widths were drawn for a small font; the platform's default may be larger.
// The control panel takes the largest pixel size (down to 9) at which every button caption fits.
QFont PanelFont(const QWidget* panel) {
    struct Caption {
        const char* text;
        int width;
    };
    // The widths repeat those given to MakeButton in InitializeComponent, and the captions repeat
    // its texts. A button that is renamed or resized there has to be changed here as well.
    static constexpr Caption captions[] = {
        {QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "&Load Image File..."), 120},
        {QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "&Save as Image File..."), 120},
        {QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "&Multi-Load&&Save..."), 120},
        {QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "&Reset"), 70},
        {QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "&Exec."), 70},
        {QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "E&xit"), 100}};
    QFont font = panel->font();
    const int margin = 2 * panel->style()->pixelMetric(QStyle::PM_ButtonMargin);
    int pixels = QFontInfo(font).pixelSize();
    // Goes down from the font's present size and stops at the first one where the translated
    // captions and the style's margin fit. At 9 the loop ends without measuring, so a very long
    // translation may still be too wide. A font already at 9 or below keeps its size.
    for (; pixels > 9; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        bool fits = true;
        for (const Caption& c : captions) {
            fits = fits &&
                   metrics.horizontalAdvance(ShownCaption(LumoraViewer::tr(c.text))) + margin <=
                       c.width;
        }
        if (fits) {
            break;
        }
    }
    font.setPixelSize(pixels);
    return font;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(place);
    g->setFocusPolicy(Qt::NoFocus);
    return g;
}

}  // namespace

LumoraViewer::LumoraViewer(Tq::Image::IPrompts& prompts, QWidget* parent)
    : QMainWindow(parent),
      prompts_(prompts),
      intensityRange(0, 255),
      defaultGamma(EnhanceConfig().Gamma()),
      defaultGammaLimits(EnhanceConfig().GammaLimits()) {
    // Creates the widgets and connects their signals. The lines below need the spin boxes to
    // exist, and the values they write already run the ValueChanged slots.
    InitializeComponent();

    ViewFeature::numLowerLimit.Set(numLowerLimit, tipLumoraViewer);
    ViewFeature::numUpperLimit.Set(numUpperLimit, tipLumoraViewer);
    ViewFeature::numGamma.Set(numGamma, tipLumoraViewer);
    ViewFeature::numGammaLowerLimit.Set(numGammaLowerLimit, tipLumoraViewer);
    ViewFeature::numGammaUpperLimit.Set(numGammaUpperLimit, tipLumoraViewer);

    // The values are written after the Set calls because a spin box clamps a value to the range it
    // has at that moment, and a QSpinBox starts with a maximum of 99, too low for an upper limit
    // of 255.
    const EnhanceConfig defaults;
    numLowerLimit->setValue(defaults.Limits().Lower());
    numUpperLimit->setValue(defaults.Limits().Upper());
    numGamma->setValue(defaultGamma);
    numGammaLowerLimit->setValue(defaultGammaLimits.Lower());
    numGammaUpperLimit->setValue(defaultGammaLimits.Upper());

    picImage->setAcceptDrops(true);

    // A stray Space must not quit: the focus starts on Load Image File, not on Exit (which
    // comes first in the tab order).
    btnLoadImageFile->setFocus(Qt::OtherFocusReason);
    // The compare key works wherever the focus is in this window.
    qApp->installEventFilter(this);

    setWindowIcon(
        QIcon(QStringLiteral(":/%1%2/%3")
                  .arg(QString::fromLatin1(programName), QString::fromLatin1(resourceFileName),
                       QString::fromLatin1(iconResourceName))));
}

LumoraViewer::~LumoraViewer() = default;

// Builds the window in an order with dependencies. The picture box comes before the exposure panel
// and the strip, which take it as their parent, and each spin box before its label. The signals
// connected in this function follow after the widgets, so the checks set on the way do not run
// these slots. updateActions comes after that, because it touches actions and buttons from several
// sections.
void LumoraViewer::InitializeComponent() {
    setObjectName(QStringLiteral("LumoraViewer"));
    setWindowTitle(QString::fromLatin1(programName));
    // The client area is 884 x 611; it cannot be made smaller (the frame, which the window
    // manager draws, comes on top: about 900 x 650 outside).
    resize(884, 611);
    setMinimumSize(884, 611);

    mnuMainMenu = new QMenuBar(this);
    mnuMainMenu->setObjectName(QStringLiteral("mnuMainMenu"));
    mnuMainMenu->setFixedHeight(24);
    setMenuBar(mnuMainMenu);
    itmFile = mnuMainMenu->addMenu(tr("&File"));
    itmFile->setObjectName(QStringLiteral("itmFile"));
    const auto item = [](QMenu* menu, const char* name, const QString& caption,
                         QList<QKeySequence> keys) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        return a;
    };
    // The usual keys of desktop programs come beside the ones that the window has always had.
    itmLoadImageFile = item(itmFile, "itmLoadImageFile", tr("&Load Image File..."),
                            {QKeySequence(Qt::CTRL | Qt::Key_O)});
    itmSaveAsImageFile = item(itmFile, "itmSaveAsImageFile", tr("&Save as Image File..."),
                              {QKeySequence(Qt::CTRL | Qt::Key_S)});
    itmSaveAsImageFile->setEnabled(false);
    itmMultiLoadAndSave = item(itmFile, "itmMultiLoadAndSave", tr("&Multi-Load&&Save..."),
                               {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    itmFile->addSeparator();
    itmExit = item(itmFile, "itmExit", tr("E&xit"),
                   {QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Q)});

    itmView = mnuMainMenu->addMenu(tr("&View"));
    itmView->setObjectName(QStringLiteral("itmView"));
    // Holding \ shows the original too; the item has no key of its own, so that the hold and
    // the toggle cannot fight.
    itmShowOriginal = item(itmView, "itmShowOriginal", tr("Show &Original\t(hold \\)"), {});
    itmShowOriginal->setCheckable(true);
    itmHistogram =
        item(itmView, "itmHistogram", tr("&Histogram"), {QKeySequence(Qt::CTRL | Qt::Key_H)});
    itmHistogram->setCheckable(true);
    itmView->addSeparator();
    itmFitToWindow =
        item(itmView, "itmFitToWindow", tr("&Fit to Window"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    itmActualSize = item(itmView, "itmActualSize", tr("&Actual Size (100 %)"),
                         {QKeySequence(Qt::CTRL | Qt::Key_1)});
    itmZoomIn =
        item(itmView, "itmZoomIn", tr("Zoom &In"),
             {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    itmZoomOut =
        item(itmView, "itmZoomOut", tr("Zoom O&ut"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    itmView->addSeparator();
    itmShowClipping =
        item(itmView, "itmShowClipping", tr("Show &Clipping"), {QKeySequence(Qt::Key_J)});
    itmShowClipping->setCheckable(true);
    itmFullScreen = item(itmView, "itmFullScreen", tr("Full &Screen"), {QKeySequence(Qt::Key_F11)});
    itmFullScreen->setCheckable(true);
    itmView->addSeparator();
    // Right and Left do the same while the picture has the focus (see eventFilter).
    itmNextPhoto =
        item(itmView, "itmNextPhoto", tr("&Next Photo"), {QKeySequence(Qt::Key_PageDown)});
    itmPreviousPhoto =
        item(itmView, "itmPreviousPhoto", tr("&Previous Photo"), {QKeySequence(Qt::Key_PageUp)});
    itmNextPhoto->setEnabled(false);
    itmPreviousPhoto->setEnabled(false);
    // After the items that were there before.
    itmView->addSeparator();
    itmSplitView =
        item(itmView, "itmSplitView", tr("S&plit Original and Result"), {QKeySequence(Qt::Key_S)});
    itmSplitView->setCheckable(true);
    itmExposureData =
        item(itmView, "itmExposureData", tr("&Exposure Data"), {QKeySequence(Qt::Key_I)});
    itmExposureData->setCheckable(true);
    // Checked before `toggled` is connected, so taking over the session's choice runs no slot; the
    // panel itself is only created further down.
    itmExposureData->setChecked(ExposurePanel::WantedForSession());
    itmThumbnailStrip =
        item(itmView, "itmThumbnailStrip", tr("&Thumbnail Strip"), {QKeySequence(Qt::Key_T)});
    itmThumbnailStrip->setCheckable(true);
    itmThumbnailStrip->setChecked(ThumbnailStrip::WantedForSession());

    itmHelp = mnuMainMenu->addMenu(tr("&Help"));
    itmHelp->setObjectName(QStringLiteral("itmHelp"));
    itmViewHelp = item(itmHelp, "itmViewHelp", tr("&View Help..."),
                       {QKeySequence(Qt::CTRL | Qt::Key_F1), QKeySequence(Qt::Key_F1)});
    itmAboutVersion = item(itmHelp, "itmAboutVersion", tr("&About Version Information..."), {});

    // After the menus that were there before, which keep their places. Alt+E opens it: the
    // three Exec. buttons give up the access key they shared (it only moved the focus among
    // them), so that E then L, G or M runs a method as the buttons' underlined E suggests.
    itmEnhance = mnuMainMenu->addMenu(tr("&Enhance"));
    itmEnhance->setObjectName(QStringLiteral("itmEnhance"));
    itmLumora = item(itmEnhance, "itmLumora", tr("&Lumora"), {QKeySequence(Qt::ALT | Qt::Key_1)});
    itmGammaCorrection = item(itmEnhance, "itmGammaCorrection", tr("&Gamma Correction"),
                              {QKeySequence(Qt::ALT | Qt::Key_2)});
    itmMixed = item(itmEnhance, "itmMixed", tr("&Mixed"), {QKeySequence(Qt::ALT | Qt::Key_3)});
    InitializeAdjust();
    itmEnhance->addSeparator();
    itmApplyAgain = item(itmEnhance, "itmApplyAgain", tr("Apply &Again"),
                         {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)});
    itmReset = item(itmEnhance, "itmReset", tr("&Reset"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    for (QAction* a : {itmLumora, itmGammaCorrection, itmMixed, itmApplyAgain, itmReset}) {
        a->setEnabled(false);
    }

    // The menus are pop-up windows of their own: the actions belong to the main window too, so
    // that their keys work in it.
    for (QMenu* menu : {itmFile, itmView, itmHelp, itmEnhance}) {
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                a->setShortcutContext(Qt::WindowShortcut);
                addAction(a);
            }
        }
    }

    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    splMain->setLineWidth(2);
    splMain->setHandleWidth(4);
    splMain->setChildrenCollapsible(false);
    setCentralWidget(splMain);

    auto* panel1 = new QWidget(splMain);
    panel1->setObjectName(QStringLiteral("splMain_Panel1"));
    panel1->setFixedWidth(300);
    panel1->setFont(PanelFont(panel1));
    auto* panel2 = new QWidget(splMain);
    panel2->setObjectName(QStringLiteral("splMain_Panel2"));
    splMain->addWidget(panel1);
    splMain->addWidget(panel2);
    splMain->setStretchFactor(0, 0);
    splMain->setStretchFactor(1, 1);
    // The control panel keeps its width: the splitter cannot be dragged.
    splMain->handle(1)->setEnabled(false);
    splMain->handle(1)->setCursor(Qt::ArrowCursor);

    picImage = new PictureBox(panel2);
    picImage->setObjectName(QStringLiteral("picImage"));
    exposure_ = new ExposurePanel(picImage);
    strip_ = new ThumbnailStrip(picImage);
    // A click gives it the focus, for Right and Left; it stays out of the tab order.
    picImage->setFocusPolicy(Qt::ClickFocus);
    auto* fill = new QHBoxLayout(panel2);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(picImage);
    tipLumoraViewer.SetToolTip(picImage, tr("Drag & Drop the image file"));

    btnExit = MakeButton(panel1, "btnExit", tr("E&xit"), {170, 545, 100, 23});
    btnLoadImageFile =
        MakeButton(panel1, "btnLoadImageFile", tr("&Load Image File..."), {20, 20, 120, 23});
    btnReset = MakeButton(panel1, "btnReset", tr("&Reset"), {150, 20, 70, 23});
    btnReset->setEnabled(false);
    tipLumoraViewer.SetToolTip(btnReset, tr("Return to loaded state"));

    grpLumora = MakeGroup(panel1, "grpLumora", tr("&Lumora"), {40, 55, 210, 180});
    rdoKeepIntensityRange =
        MakeRadio(grpLumora, "rdoKeepIntensityRange", tr("&Keep Intensity Range"), {20, 25});
    rdoKeepIntensityRange->setChecked(true);
    rdoOutputFullRange =
        MakeRadio(grpLumora, "rdoOutputFullRange", tr("&Output Full Range"), {20, 45});
    rdoManualRange = MakeRadio(grpLumora, "rdoManualRange", tr("&Manual Range"), {20, 65});
    numLowerLimit = MakeSpinBox<QSpinBox>(grpLumora, "numLowerLimit", {114, 90, 50, 19});
    lblLowerLimit =
        MakeLabel(grpLumora, "lblLowerLimit", tr("&Lower Limit:"), {40, 92}, numLowerLimit);
    numUpperLimit = MakeSpinBox<QSpinBox>(grpLumora, "numUpperLimit", {114, 110, 50, 19});
    lblUpperLimit =
        MakeLabel(grpLumora, "lblUpperLimit", tr("&Upper Limit:"), {40, 112}, numUpperLimit);
    btnLumora = MakeButton(grpLumora, "btnLumora", tr("&Exec."), {120, 145, 70, 23});
    btnLumora->setEnabled(false);
    tipLumoraViewer.SetToolTip(btnLumora, tr("Execute Lumora"));

    grpGammaCorrection =
        MakeGroup(panel1, "grpGammaCorrection", tr("&Gamma Correction"), {40, 245, 210, 180});
    rdoGammaAuto = MakeRadio(grpGammaCorrection, "rdoGammaAuto", tr("&Auto"), {20, 25});
    rdoGammaAuto->setChecked(true);
    rdoGammaManual = MakeRadio(grpGammaCorrection, "rdoGammaManual", tr("&Manual"), {20, 45});
    numGamma = MakeSpinBox<QDoubleSpinBox>(grpGammaCorrection, "numGamma", {80, 70, 50, 19});
    lblGamma = MakeLabel(grpGammaCorrection, "lblGamma", tr("\u03B3(&G):"), {40, 72}, numGamma);
    numGammaLowerLimit =
        MakeSpinBox<QSpinBox>(grpGammaCorrection, "numGammaLowerLimit", {114, 95, 50, 19});
    lblGammaLowerLimit = MakeLabel(grpGammaCorrection, "lblGammaLowerLimit", tr("&Lower Limit:"),
                                   {40, 97}, numGammaLowerLimit);
    numGammaUpperLimit =
        MakeSpinBox<QSpinBox>(grpGammaCorrection, "numGammaUpperLimit", {114, 115, 50, 19});
    lblGammaUpperLimit = MakeLabel(grpGammaCorrection, "lblGammaUpperLimit", tr("&Upper Limit:"),
                                   {40, 117}, numGammaUpperLimit);
    btnGammaCorrection =
        MakeButton(grpGammaCorrection, "btnGammaCorrection", tr("&Exec."), {120, 145, 70, 23});
    btnGammaCorrection->setEnabled(false);
    tipLumoraViewer.SetToolTip(btnGammaCorrection, tr("Execute Gamma Correction"));
    picGammaCurve = new PaintBox(grpGammaCorrection);
    picGammaCurve->setObjectName(QStringLiteral("picGammaCurve"));
    picGammaCurve->setGeometry(135, 20, 60, 60);
    picGammaCurve->setFocusPolicy(Qt::NoFocus);
    // The curve is not stored: each paint reads the gamma controls afresh, and their slots merely
    // ask for a repaint.
    picGammaCurve->SetPainter([this](QPainter& p) { picGammaCurve_Paint(p); });

    grpMixed = MakeGroup(panel1, "grpMixed", tr("&Mixed"), {40, 440, 210, 55});
    btnMixed = MakeButton(grpMixed, "btnMixed", tr("&Exec."), {120, 20, 70, 23});
    btnMixed->setEnabled(false);
    for (QPushButton* exec : {btnLumora, btnGammaCorrection, btnMixed}) {
        exec->setShortcut(QKeySequence());  // Alt+E belongs to the Enhance menu
    }
    tipLumoraViewer.SetToolTip(btnMixed, tr("Execute Lumora and Gamma Correction - Mixed"));

    btnSaveAsImageFile =
        MakeButton(panel1, "btnSaveAsImageFile", tr("&Save as Image File..."), {20, 510, 120, 23});
    btnSaveAsImageFile->setEnabled(false);
    btnMultiLoadAndSave =
        MakeButton(panel1, "btnMultiLoadAndSave", tr("&Multi-Load&&Save..."), {140, 510, 120, 23});
    tipLumoraViewer.SetToolTip(btnMultiLoadAndSave, tr("Load multiple image files and save"));

    // Exit, Load, Reset, the three groups from top to bottom, Save, Multi-Load&Save.
    const QWidget* order[] = {btnExit,
                              btnLoadImageFile,
                              btnReset,
                              rdoKeepIntensityRange,
                              rdoOutputFullRange,
                              rdoManualRange,
                              numLowerLimit,
                              numUpperLimit,
                              btnLumora,
                              rdoGammaAuto,
                              rdoGammaManual,
                              numGamma,
                              numGammaLowerLimit,
                              numGammaUpperLimit,
                              btnGammaCorrection,
                              btnMixed,
                              btnSaveAsImageFile,
                              btnMultiLoadAndSave};
    // Qt links the tab order pair by pair, so the calls must run along the list: first to second,
    // second to third. The bound i + 1 stops at the last pair.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
    }

    connect(itmLoadImageFile, &QAction::triggered, this, &LumoraViewer::btnLoadImageFile_Click);
    connect(itmSaveAsImageFile, &QAction::triggered, this, &LumoraViewer::btnSaveAsImageFile_Click);
    connect(itmMultiLoadAndSave, &QAction::triggered, this,
            &LumoraViewer::btnMultiLoadAndSave_Click);
    connect(itmShowOriginal, &QAction::toggled, this, &LumoraViewer::itmShowOriginal_Toggled);
    connect(itmHistogram, &QAction::toggled, this, &LumoraViewer::itmHistogram_Toggled);
    connect(itmShowClipping, &QAction::toggled, this, &LumoraViewer::itmShowClipping_Toggled);
    connect(itmSplitView, &QAction::toggled, this, [this] { ShowPicture(true); });
    connect(itmExposureData, &QAction::toggled, exposure_, &ExposurePanel::SetWanted);
    connect(itmThumbnailStrip, &QAction::toggled, this, [this](bool shown) {
        strip_->SetWanted(shown);
        // Asks the strip whether it is visible instead of using `shown`, since the inset must
        // match what really covers the bottom of the picture.
        picImage->SetBottomInset(strip_->isVisible() ? ThumbnailStrip::stripHeight : 0);
    });
    connect(strip_, &ThumbnailStrip::PhotoChosen, this, [this](const QString& path) {
        // Loading the photo on show again would throw away its result, saved or not.
        if (path == loadedPath_) {
            return;
        }
        // As a step through the folder: a photo that fails is passed over by the next step.
        browseFrom_ = path;
        keepViewOnLoad_ = true;
        LoadBitmap(path);
        keepViewOnLoad_ = false;
    });
    connect(itmFullScreen, &QAction::toggled, this, &LumoraViewer::itmFullScreen_Toggled);
    connect(itmNextPhoto, &QAction::triggered, this, &LumoraViewer::itmNextPhoto_Click);
    connect(itmPreviousPhoto, &QAction::triggered, this, &LumoraViewer::itmPreviousPhoto_Click);
    connect(itmLumora, &QAction::triggered, this, &LumoraViewer::btnLumora_Click);
    connect(itmGammaCorrection, &QAction::triggered, this, &LumoraViewer::btnGammaCorrection_Click);
    connect(itmMixed, &QAction::triggered, this, &LumoraViewer::btnMixed_Click);
    connect(itmApplyAgain, &QAction::triggered, this, &LumoraViewer::itmApplyAgain_Click);
    connect(itmReset, &QAction::triggered, this, &LumoraViewer::btnReset_Click);
    connect(itmFitToWindow, &QAction::triggered, picImage, &PictureBox::ZoomToFit);
    connect(itmActualSize, &QAction::triggered, picImage, [this] { picImage->SetZoom(1.0); });
    connect(itmZoomIn, &QAction::triggered, picImage, &PictureBox::ZoomIn);
    connect(itmZoomOut, &QAction::triggered, picImage, &PictureBox::ZoomOut);
    connect(itmExit, &QAction::triggered, this, &LumoraViewer::btnExit_Click);
    connect(itmViewHelp, &QAction::triggered, this, &LumoraViewer::itmViewHelp_Click);
    connect(itmAboutVersion, &QAction::triggered, this, &LumoraViewer::itmAboutVersion_Click);
    connect(btnExit, &QPushButton::clicked, this, &LumoraViewer::btnExit_Click);
    connect(btnLoadImageFile, &QPushButton::clicked, this, &LumoraViewer::btnLoadImageFile_Click);
    connect(btnReset, &QPushButton::clicked, this, &LumoraViewer::btnReset_Click);
    connect(btnLumora, &QPushButton::clicked, this, &LumoraViewer::btnLumora_Click);
    connect(btnGammaCorrection, &QPushButton::clicked, this,
            &LumoraViewer::btnGammaCorrection_Click);
    connect(btnMixed, &QPushButton::clicked, this, &LumoraViewer::btnMixed_Click);
    connect(btnSaveAsImageFile, &QPushButton::clicked, this,
            &LumoraViewer::btnSaveAsImageFile_Click);
    connect(btnMultiLoadAndSave, &QPushButton::clicked, this,
            &LumoraViewer::btnMultiLoadAndSave_Click);
    // `clicked` comes from the user and not from setChecked(). Code that checks one of these
    // buttons itself, as itmApplyAgain_Click does, must call the handler afterwards, or the boxes
    // keep their old values and enabled state.
    for (QRadioButton* r : {rdoKeepIntensityRange, rdoOutputFullRange, rdoManualRange}) {
        connect(r, &QRadioButton::clicked, this, &LumoraViewer::rdoKeepIntensityRange_Click);
    }
    for (QRadioButton* r : {rdoGammaAuto, rdoGammaManual}) {
        connect(r, &QRadioButton::clicked, this, &LumoraViewer::rdoGammaAuto_Click);
    }
    // `valueChanged` also fires for setValue(), so values written by the program pass through the
    // same coupling of lower and upper limit as typed ones. WritePair exists to get a pair through
    // it unchanged.
    connect(numLowerLimit, &QSpinBox::valueChanged, this,
            &LumoraViewer::numLowerLimit_ValueChanged);
    connect(numUpperLimit, &QSpinBox::valueChanged, this,
            &LumoraViewer::numUpperLimit_ValueChanged);
    connect(numGamma, &QDoubleSpinBox::valueChanged, this, &LumoraViewer::numGamma_ValueChanged);
    connect(numGammaLowerLimit, &QSpinBox::valueChanged, this,
            &LumoraViewer::numGammaLowerLimit_ValueChanged);
    connect(numGammaUpperLimit, &QSpinBox::valueChanged, this,
            &LumoraViewer::numGammaUpperLimit_ValueChanged);
    picImage->installEventFilter(this);
    updateActions();

    // Moves the window's middle to the middle of the free screen area. With 1920 x 1080 free at
    // the origin the centres are (959, 539) and (441, 305), so the window goes to (518, 234).
    if (const QScreen* s = screen()) {
        move(s->availableGeometry().center() - rect().center());
    }
}

// Installed twice: on the application, which shows it the events of all its objects, and on
// picImage. The application's filter runs first, and an event for which it returns true goes no
// further, so a handled key or drop is not handled a second time.
bool LumoraViewer::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        CompareKeyEvent(watched, event)) {
        return true;
    }
    // Qt sends this event before it runs a shortcut, and accepting it delivers the key to the
    // widget as an ordinary press. Otherwise PageUp and PageDown, the keys of Previous and Next
    // Photo, would change the photo while a value is edited. The parent is tested too because the
    // text field inside a spin box is a widget of its own.
    if (event->type() == QEvent::ShortcutOverride) {
        // In a spin box, PageUp and PageDown keep stepping the value by ten.
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) &&
            key->modifiers() == Qt::NoModifier && widget != nullptr && widget->window() == this &&
            (qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
             qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr)) {
            event->accept();
            return true;
        }
    }
    if (watched == picImage) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Right || key->key() == Qt::Key_Left) &&
                key->modifiers() == Qt::NoModifier) {
                Browse(key->key() == Qt::Key_Right);
                return true;
            }
        }
        if (event->type() == QEvent::DragEnter) {
            picImage_DragEnter(static_cast<QDragEnterEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::DragMove) {
            // Keeps accepting the drag that the enter accepted.
            return false;
        }
        if (event->type() == QEvent::Drop) {
            picImage_DragDrop(static_cast<QDropEvent*>(event));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Decoding and analysis write to locals, and the members are replaced only after the last step has
// succeeded. A failed load therefore returns false with the previous photo, its result and its
// title untouched. The 16-bit original follows the same rule: Load only sets it aside, and Keep,
// called after the failure check, makes it current.
bool LumoraViewer::LoadBitmap(const QString& fileName) {
    Bitmap decoded;
    Range newRange;
    IntensityImage newIntensityImage;
    Histogram newHistogram;
    Range newGammaLimits;
    double newGamma = 0.0;
    const Tq::Common::Failure error = FailureOf(prompts_, Tq::Common::Reason::loadImageFile, [&] {
        decoded = highDepth_.Load(QFile::encodeName(fileName).toStdString());
        newIntensityImage = SaveImageProgress::MakeIntensityImage(decoded, newRange);
        newHistogram = SaveImageProgress::MakeHistogram(newIntensityImage);
        newGamma = SaveImageProgress::AutoGamma(newIntensityImage, newHistogram, newGammaLimits);
    });
    if (!error.Empty()) {
        ShowError(NamingTheFile(fileName, error));
        return false;
    }

    // The bitmap is shared as const with live_ and handed to the picture box, so it must not be
    // changed in place. Enhancing makes a new bitmap instead.
    bmp = std::make_shared<const Bitmap>(std::move(decoded));
    highDepth_.Keep();
    intensityRange = newRange;
    intensityImage = std::move(newIntensityImage);
    histogram = std::move(newHistogram);
    defaultGamma = newGamma;
    defaultGammaLimits = newGammaLimits;
    live_.SetPhoto(bmp, histogram);
    // Only the method is forgotten. lastRun_ survives the load on purpose of use: Apply Again can
    // repeat the previous photo's settings on this one.
    lastMethod_.reset();
    previewBmp_.reset();
    // The previous photo's result must never be shown or saved under this photo's name.
    enhancedBmp.reset();
    enhancedMethod_.clear();
    enhancedHistogram_.reset();
    enhancedClip_.reset();
    originalClip_.reset();
    enhancedChannels_.reset();
    originalChannels_.reset();
    compare_.ChooseResult(false);
    unsaved_ = false;
    originalHistogram_.fill(0);
    // Copies as many bins as both containers have; bins that the histogram lacks keep the zero
    // from the fill above.
    for (std::size_t i = 0; i < histogram.size() && i < originalHistogram_.size(); ++i) {
        originalHistogram_[i] = histogram[i];
    }

    // The boxes take the new photo's values whichever radio button is checked, so a range or gamma
    // set by hand does not carry over to the next photo unless Apply Again writes it back.
    WritePair(numLowerLimit, numUpperLimit, intensityRange);
    numGamma->setValue(defaultGamma);
    WritePair(numGammaLowerLimit, numGammaUpperLimit, defaultGammaLimits);

    // The next photo of a shoot at the same size is looked at where the last one was.
    ShowPicture(keepViewOnLoad_);

    // Drops only the last extension: "beach.old.jpg" gives "beach.old" as the name proposed to the
    // save.
    fileNameBody = QFileInfo(fileName).completeBaseName().toStdString();
    fileName_ = QFileInfo(fileName).fileName();
    // Made absolute because it is later compared as text with the paths of the folder's list and
    // of the strip; a relative path would not be found there.
    loadedPath_ = QFileInfo(fileName).absoluteFilePath();
    browseFrom_ = loadedPath_;
    folders_.PhotoLoaded(loadedPath_);
    {
        // A photo without metadata gets an empty Exposure, so that the panel does not go on
        // showing the data of the photo before.
        const auto& metadata = bmp->Metadata();
        const Tq::Image::Exposure taken =
            metadata ? Tq::Image::ReadExposure(metadata->exif) : Tq::Image::Exposure{};
        exposure_->SetExposure(&taken);
    }
    UpdateStatus();
    updateActions();
    UpdateTitle();
    return true;
}

void LumoraViewer::btnLoadImageFile_Click() {
    const QString path = prompts_.GetOpenFileName(
        this, Tq::Image::OpenFilters().join(QStringLiteral(";;")), folders_.OpenFolder());
    if (path.isEmpty()) {
        return;
    }
    // Reported before the load, so the chosen path is passed on even when the photo then fails to
    // open.
    folders_.Chosen(path);
    // Clear the dialog's trace before the window goes busy.
    repaint();
    LoadBitmap(path);
}

void LumoraViewer::picImage_DragEnter(QDragEnterEvent* e) {
    // Decides only whether the first item is a local path. Whether it exists and is not a folder
    // is tested at the drop, as it may change during the drag.
    if (FirstDroppedPath(e->mimeData())) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void LumoraViewer::picImage_DragDrop(QDropEvent* e) {
    const auto path = FirstDroppedPath(e->mimeData());
    if (!path) {
        e->ignore();
        return;
    }
    // A folder, or a path that went away during the drag, is no image to load.
    const QFileInfo info(*path);
    if (!info.exists() || info.isDir()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    LoadBitmap(*path);
}

// Runs `method` on the whole photo and makes its bitmap the current result. The call is finished
// before enhancedBmp is assigned, so a method that throws leaves the earlier result, its name and
// its cached figures together as they were; only the preview is dropped in either case. After a
// success the histogram, clipping and channel caches are emptied, since they belong to the
// replaced bitmap, and are counted again when next shown.
template <class Method>
void LumoraViewer::Execute(const char* methodName, const Enhancement& enhancement, Method method) {
    if (!bmp) {
        return;
    }
    const Tq::Common::Failure error =
        FailureOf(prompts_, Tq::Common::Reason::applyEnhanceCurve, [&] {
            previewBmp_.reset();
            enhancedBmp = std::make_shared<const Bitmap>(method(*bmp));
            // Only on success: a failed run leaves the previous result with its own enhancement.
            highDepth_.Enhanced(enhancedBmp, enhancement);
            enhancedMethod_ = tr(methodName);
            enhancedHistogram_.reset();
            enhancedClip_.reset();
            enhancedChannels_.reset();
            unsaved_ = true;
        });
    if (!error.Empty()) {
        ShowError(NamingTheFile(fileName_, error));
    }
    // A failure with no result of this photo yet leaves the window as it was (Loaded): there is
    // nothing to show or save.
    if (enhancedBmp) {
        // Also reached after a failure when an earlier result exists: the window then turns to
        // that one, still under its own method's name.
        compare_.ChooseResult(true);
        updateActions();
        ShowPicture(true);
        UpdateTitle();
    }
}

// The body of the Execute template is visible only in this source file. This form, with the method
// as a std::function, can be called from other ones.
void LumoraViewer::ExecuteMethod(const char* methodName, const Enhancement& enhancement,
                                 const std::function<Bitmap(const Bitmap&)>& method) {
    Execute(methodName, enhancement, method);
}

// Remembers the settings before the run, so Apply Again can repeat them even when the run fails.
// The Enhancement is read from the controls once and used both for the pixels and for the record
// in highDepth_. The lambda may hold `e` by reference because Execute calls it before returning.
void LumoraViewer::RunMethod(LumoraMethodType method) {
    RememberRun(method);
    lastMethod_ = method;
    const Enhancement e = CurrentEnhancement(method);
    Execute(MethodOf(method).caption, e,
            [this, &e](const Bitmap& image) { return Apply(image, e, histogram); });
}

void LumoraViewer::btnLumora_Click() {
    RunMethod(LumoraMethodType::lumora);
}

void LumoraViewer::btnGammaCorrection_Click() {
    RunMethod(LumoraMethodType::gammaCorrection);
}

void LumoraViewer::btnMixed_Click() {
    RunMethod(LumoraMethodType::mixed);
}

// Switches the view and discards nothing: the result stays in enhancedBmp, and the save button
// still writes it.
void LumoraViewer::btnReset_Click() {
    compare_.ChooseResult(false);
    ShowPicture(true);
}

void LumoraViewer::btnSaveAsImageFile_Click() {
    // What is saved is always the whole photo's result, never the preview of a moving control.
    if (previewBmp_) {
        AdjustRested();
    }
    // Failures stay inside the save, which also tells the user when nothing has been
    // enhanced yet (every execution so far failed).
    QString written;
    // A 16-bit photo's result goes out at 16 bits where the format holds them.
    Bitmap wide;
    const Tq::Common::Failure error =
        FailureOf(prompts_, Tq::Common::Reason::applyEnhanceCurve,
                  [&] { wide = highDepth_.AtSixteenBits(enhancedBmp); });
    // If the 16-bit pass fails, the save stops here; the user is told, and no 8-bit file is
    // written silently in its place. A photo without a 16-bit original gives no failure but a null
    // bitmap.
    if (!error.Empty()) {
        ShowError(NamingTheFile(fileName_, error));
        return;
    }
    // Takes the 16-bit result, else the 8-bit one, else a null bitmap that SaveAsImageFile has to
    // answer for. The conditional yields a temporary, and binding it to the const reference keeps
    // it alive until the function ends.
    const Bitmap& result = !wide.IsNull() ? wide : enhancedBmp ? *enhancedBmp : Bitmap();
    Tq::Image::SaveTarget target;
    target.startFolder = folders_.SaveFolder();
    target.originalPath = loadedPath_;
    target.proposedType = Tq::Image::ProposedSaveType(loadedPath_, highDepth_.Deep());
    target.jpegQuality = &jpegQuality_;
    if (Tq::Image::SaveAsImageFile(fileNameBody, result, prompts_, this, target, &written)) {
        folders_.Saved(written);
        // Cleared only after a successful save; a cancelled or failed one leaves the title marked
        // as modified.
        unsaved_ = false;
        UpdateTitle();
    }
}

void LumoraViewer::btnMultiLoadAndSave_Click() {
    // The recipe on screen: the controls' settings, the Adjust panel's strength, limit and
    // tiles, and the method run last.
    EnhanceConfig config = BatchConfig();
    // Follows BatchConfig, because it writes the panel's settings into the configuration made from
    // the main controls.
    adjust_->WriteTo(config);
    MultiLoadAndSave dialog(config, prompts_, this);
    // lastMethod_ is empty until a method has run on the present photo, and the dialog then starts
    // on lumora.
    dialog.ChooseMethod(lastMethod_.value_or(LumoraMethodType::lumora));
    dialog.exec();
}

void LumoraViewer::btnExit_Click() {
    close();
}

// The range of the current choice. The first choice reads the photo's own range from
// intensityRange rather than from the boxes, and only the manual one depends on what they hold;
// their coupling keeps the lower value below the upper.
Range LumoraViewer::GetLimits() const {
    if (rdoKeepIntensityRange->isChecked()) {
        return intensityRange;
    }
    if (rdoOutputFullRange->isChecked()) {
        return Range(0, 255);
    }
    return Range(numLowerLimit->value(), numUpperLimit->value());
}

Range LumoraViewer::GetGammaLimits() const {
    return Range(numGammaLowerLimit->value(), numGammaUpperLimit->value());
}

// Unlike GetLimits, this passes on which choice is set along with the box values. An automatic
// choice thus stays automatic and can be worked out anew for another photo, instead of being
// frozen at this photo's numbers.
EnhanceConfig LumoraViewer::BatchConfig() const {
    BatchControls controls;
    controls.fullRange = rdoOutputFullRange->isChecked();
    controls.manualRange = rdoManualRange->isChecked();
    controls.limits = Range(numLowerLimit->value(), numUpperLimit->value());
    controls.autoGamma = rdoGammaAuto->isChecked();
    controls.gamma = numGamma->value();
    controls.gammaLimits = Range(numGammaLowerLimit->value(), numGammaUpperLimit->value());
    return MakeBatchConfig(controls);
}

void LumoraViewer::ShowError(const QString& text) {
    prompts_.ShowError(this, text, QString::fromLatin1(programName));
}

LumoraViewer::Shown LumoraViewer::ShownPicture() const {
    return compare_.Which(bmp != nullptr, enhancedBmp != nullptr);
}

// Returns a pointer into this window, or null without a photo. The original's counts are filled at
// load, the result's here on the first request. The pointer for a result must not be kept across
// Execute or LoadBitmap, which empty that cache.
const std::array<int64_t, 256>* LumoraViewer::ShownHistogram() {
    switch (ShownPicture()) {
        case Shown::Nothing:
            return nullptr;
        case Shown::Original:
            return &originalHistogram_;
        case Shown::Enhanced:
            break;
    }
    if (!enhancedHistogram_) {
        // Made when first asked for, so that an execution does not pay for it.
        std::array<int64_t, 256> counts{};
        Range range;
        try {
            // When this throws, `range` is read for the one brightness: a result of 100 x 50
            // pixels at 128 puts 5000 into counts[128] and leaves the rest zero. The clamp keeps
            // the index inside the array, and the product is taken in 64 bits.
            const Histogram h = SaveImageProgress::MakeHistogram(
                SaveImageProgress::MakeIntensityImage(*enhancedBmp, range));
            for (std::size_t i = 0; i < h.size() && i < counts.size(); ++i) {
                counts[i] = h[i];
            }
        } catch (const TqException&) {
            // Only a result of one brightness fails; every pixel is at that intensity.
            counts[static_cast<std::size_t>(std::clamp(range.Lower(), 0, 255))] =
                int64_t{enhancedBmp->Width()} * enhancedBmp->Height();
        }
        enhancedHistogram_ = counts;
    }
    return &*enhancedHistogram_;
}

// The cache and its image are picked by the same test and must stay paired. An image that is
// missing stores zero counts, so whoever sets a new image has to reset the cache, as LoadBitmap
// and Execute do.
ClipCounts LumoraViewer::ClippedOf(Shown which) {
    // Counted when first asked for, like the result's histogram.
    std::optional<ClipCounts>& counts = which == Shown::Enhanced ? enhancedClip_ : originalClip_;
    const std::shared_ptr<const Bitmap>& image = which == Shown::Enhanced ? enhancedBmp : bmp;
    if (!counts) {
        counts = image ? CountClipped(*image) : ClipCounts{};
    }
    return *counts;
}

// Brings the picture box into line with the window's state: image, caption, clipping, split and
// histograms. Code that changes one of these calls it afterwards. `keepView` is true when the same
// photo is redrawn, so that comparing or running a method does not move the view; a photo from the
// dialog or a drop passes false.
void LumoraViewer::ShowPicture(bool keepView) {
    const Shown shown = ShownPicture();
    // A preview has fewer pixels than the photo, so the photo's full size goes along with it; in
    // the other cases an invalid QSize is passed.
    const bool preview = shown == Shown::Enhanced && previewBmp_ && bmp;
    picImage->SetImage(shown == Shown::Enhanced ? (previewBmp_ ? previewBmp_ : enhancedBmp) : bmp,
                       keepView, preview ? QSize(bmp->Width(), bmp->Height()) : QSize());
    switch (shown) {
        case Shown::Nothing:
            picImage->SetCaption({});
            break;
        case Shown::Original:
            picImage->SetCaption(tr("Original"));
            break;
        case Shown::Enhanced:
            picImage->SetCaption(tr("Enhanced: %1").arg(enhancedMethod_));
            break;
    }
    picImage->SetClipping(itmShowClipping->isChecked());
    // The original left of the divider, the result right of it.
    const bool split = itmSplitView->isChecked() && shown == Shown::Enhanced;
    picImage->SetSplit(split ? bmp : nullptr);
    if (split) {
        // Builds on the caption set in the switch above and must stay after it: "Enhanced: %1"
        // turns into "Original | Enhanced: %1".
        picImage->SetCaption(tr("Original | %1").arg(picImage->Caption()));
    }
    if (itmHistogram->isChecked() && shown != Shown::Nothing) {
        // The figures come from enhancedBmp even while a preview is on screen, so they are those
        // of the last full run until the next one finishes. The original's histogram is put behind
        // only when a result is shown.
        picImage->SetHistograms(ShownHistogram(),
                                shown == Shown::Enhanced ? &originalHistogram_ : nullptr,
                                shown == Shown::Enhanced ? tr("Result") : tr("Original"),
                                tr("Original"), ClippedOf(shown), ClippedOf(Shown::Original));
        // Counted when first shown, like the result's histogram.
        auto& channels = shown == Shown::Enhanced ? enhancedChannels_ : originalChannels_;
        const auto& image = shown == Shown::Enhanced ? enhancedBmp : bmp;
        if (!channels && image) {
            channels = CountChannels(*image);
        }
        picImage->SetChannelHistogram(channels ? &*channels : nullptr);
    } else {
        picImage->SetHistograms(nullptr, nullptr);
    }
}

void LumoraViewer::UpdateTitle() {
    QString title = QString::fromLatin1(programName);
    if (!fileName_.isEmpty()) {
        // Qt shows "[*]" as "*" while the window is marked modified, and as nothing otherwise.
        title += QStringLiteral(" - ") + fileName_ + QStringLiteral("[*]");
    }
    setWindowTitle(title);
    setWindowModified(unsaved_);
}

void LumoraViewer::itmShowOriginal_Toggled() {
    compare_.SetShowOriginal(itmShowOriginal->isChecked());
    ShowPicture(true);
}

void LumoraViewer::itmHistogram_Toggled() {
    ShowPicture(true);
}

void LumoraViewer::itmShowClipping_Toggled() {
    ShowPicture(true);
}

void LumoraViewer::itmFullScreen_Toggled() {
    if (itmFullScreen->isChecked()) {
        // Read before showFullScreen() changes the window state, so that leaving full screen can
        // return to a maximized window instead of a normal one.
        maximizedBeforeFullScreen_ = isMaximized();
        showFullScreen();
    } else if (maximizedBeforeFullScreen_) {
        showMaximized();
    } else {
        showNormal();
    }
}

void LumoraViewer::itmNextPhoto_Click() {
    Browse(true);
}

void LumoraViewer::itmPreviousPhoto_Click() {
    Browse(false);
}

void LumoraViewer::Browse(bool forward) {
    if (browseFrom_.isEmpty()) {
        return;
    }
    QString photo;
    {
        WaitCursor wait(prompts_);
        photo = FolderBrowser::Step(browseFrom_, forward);
    }
    if (photo.isEmpty()) {
        QApplication::beep();  // the first or last photo of the folder: no wrapping round
        return;
    }
    // A photo that fails to load is passed over by the next step.
    browseFrom_ = photo;
    keepViewOnLoad_ = true;
    LoadBitmap(photo);
    // Holds for this one load; a photo opened later from the dialog or by a drop is then shown in
    // a fresh view.
    keepViewOnLoad_ = false;
}

// Shows the photo's place in its folder, counted from 1: index 0 of 12 reads "1 of 12". indexOf
// gives -1 when the list does not contain the path, and the place is then left out while the size
// still appears.
void LumoraViewer::UpdateStatus() {
    const QStringList photos = FolderBrowser::PhotosOf(QFileInfo(loadedPath_).absolutePath());
    const qsizetype at = photos.indexOf(loadedPath_);
    QStringList status;
    if (at >= 0) {
        status << tr("%1 of %2").arg(at + 1).arg(photos.size());
    }
    if (bmp) {
        status << tr("%1 × %2 pixels").arg(bmp->Width()).arg(bmp->Height());
    }
    picImage->SetStatus(status.join(QStringLiteral("   ")));
    strip_->PhotoShown(loadedPath_, photos);
    // Read after PhotoShown, which hands the strip its new list and may change whether it is
    // visible.
    picImage->SetBottomInset(strip_->isVisible() ? ThumbnailStrip::stripHeight : 0);
}

// Stores the choices along with the values, so that itmApplyAgain_Click can tell automatic
// settings from manual ones. Without a photo nothing is remembered. updateActions then enables
// Apply Again.
void LumoraViewer::RememberRun(LumoraMethodType method) {
    if (!bmp) {
        return;
    }
    EnhanceConfig run = BatchConfig();
    run.SetLumoraMethod(method);
    lastRun_ = run;
    updateActions();
}

void LumoraViewer::itmApplyAgain_Click() {
    if (!lastRun_ || !bmp) {
        return;
    }
    // The choices of the last run, and its values where they were set by hand; automatic
    // values are this photo's own, as a click on the choice gives them.
    const EnhanceConfig run = *lastRun_;
    const IntensityOutputType output = run.IntensityOutputMethod();
    const bool manualRange = output == IntensityOutputType::manualRange;
    QRadioButton* range = manualRange                                      ? rdoManualRange
                          : output == IntensityOutputType::outputFullRange ? rdoOutputFullRange
                                                                           : rdoKeepIntensityRange;
    // setChecked() does not emit `clicked`, so the handler is called by hand. For the two
    // automatic choices it writes this photo's range or 0 to 255 into the boxes and locks them;
    // for the manual one it only unlocks them.
    range->setChecked(true);
    rdoKeepIntensityRange_Click();
    if (manualRange) {
        // Only the manual choice needs the stored numbers; the handler has left the previous
        // values in the boxes.
        WritePair(numLowerLimit, numUpperLimit, run.Limits());
    }
    (run.IsAutoGamma() ? rdoGammaAuto : rdoGammaManual)->setChecked(true);
    rdoGammaAuto_Click();
    if (!run.IsAutoGamma()) {
        numGamma->setValue(run.Gamma());
        WritePair(numGammaLowerLimit, numGammaUpperLimit, run.GammaLimits());
    }
    RunMethod(run.LumoraMethod());
}

// Enables by three conditions: a loaded photo for methods, reset and browsing, a result for
// saving, and a remembered run for Apply Again. The listed actions are dereferenced, so all of
// them must exist by the first call at the end of InitializeComponent.
void LumoraViewer::updateActions() {
    const bool photo = bmp != nullptr;
    for (QAction* a : {itmLumora, itmGammaCorrection, itmMixed, itmLocal, itmAuto, itmReset,
                       itmNextPhoto, itmPreviousPhoto}) {
        a->setEnabled(photo);
    }
    for (QPushButton* b : {btnLumora, btnGammaCorrection, btnMixed, btnReset}) {
        b->setEnabled(photo);
    }
    const bool result = photo && enhancedBmp != nullptr;
    btnSaveAsImageFile->setEnabled(result);
    itmSaveAsImageFile->setEnabled(result);
    itmApplyAgain->setEnabled(photo && lastRun_.has_value());
}

// Shows the original while the backslash key is held. It relies on its caller to pass key events
// only, as the cast is unchecked. The application-wide filter also sees objects that are not
// widgets and widgets of dialogs; false lets those events go on. Within this window the key is
// consumed, so it does not reach a spin box as text.
bool LumoraViewer::CompareKeyEvent(QObject* watched, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Backslash) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) {
        return false;
    }
    // A held key repeats. The repeats are swallowed without touching compare_, so the view does
    // not flicker between original and result.
    if (!key->isAutoRepeat()) {
        const bool held = event->type() == QEvent::KeyPress;
        if (compare_.SetHeld(held)) {
            ShowPicture(true);
        }
    }
    return true;
}

void LumoraViewer::changeEvent(QEvent* event) {
    // Full screen left through the window manager: the menu item follows.
    if (event->type() == QEvent::WindowStateChange &&
        itmFullScreen->isChecked() != isFullScreen()) {
        // Without the blocker, setChecked() would emit `toggled`, and itmFullScreen_Toggled would
        // change the window state again in the middle of this change.
        const QSignalBlocker block(itmFullScreen);
        itmFullScreen->setChecked(isFullScreen());
    }
    // A release that goes to another window must not leave the original showing.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && compare_.Held()) {
        compare_.SetHeld(false);
        ShowPicture(true);
    }
    QMainWindow::changeEvent(event);
}

// Each setValue() runs the coupling at once, so the order matters. With 100 and 200 in the boxes,
// writing 10 and 50 sets the lower one first. The other way round, 50 would lie below 100, be
// pushed up to 101, and leave 10 and 101. With 10 and 50 shown, writing 100 and 200 needs the
// upper one first. `values` must have its lower end below its upper.
void LumoraViewer::WritePair(QSpinBox* lower, QSpinBox* upper, Range values) {
    // Writing the end that cannot collide with the other box's shown value first keeps the
    // coupling from moving either end.
    if (values.Lower() >= upper->value()) {
        upper->setValue(values.Upper());
        lower->setValue(values.Lower());
    } else {
        lower->setValue(values.Lower());
        upper->setValue(values.Upper());
    }
}

// Moves the edited box and leaves the other alone: entering 80 as lower limit with 60 as upper
// gives 59. The correction fires `valueChanged` again, and the nested call finds 59 below 60 and
// stops.
void LumoraViewer::KeepLowerBelow(QSpinBox* lower, QSpinBox* upper) {
    if (lower->value() >= upper->value()) {
        lower->setValue(upper->value() - 1);
    }
}

// The mirror case: entering 40 as upper limit with 60 as lower gives 61, so the two are at least
// one apart.
void LumoraViewer::KeepUpperAbove(QSpinBox* lower, QSpinBox* upper) {
    if (upper->value() <= lower->value()) {
        upper->setValue(lower->value() + 1);
    }
}

// The manual choice writes no values, so editing starts from the range shown last. The automatic
// ones overwrite whatever had been entered by hand.
void LumoraViewer::rdoKeepIntensityRange_Click() {
    if (rdoKeepIntensityRange->isChecked()) {
        WritePair(numLowerLimit, numUpperLimit, intensityRange);
        numLowerLimit->setEnabled(false);
        numUpperLimit->setEnabled(false);
    } else if (rdoOutputFullRange->isChecked()) {
        WritePair(numLowerLimit, numUpperLimit, Range(0, 255));
        numLowerLimit->setEnabled(false);
        numUpperLimit->setEnabled(false);
    } else if (rdoManualRange->isChecked()) {
        numLowerLimit->setEnabled(true);
        numUpperLimit->setEnabled(true);
    }
}

// The automatic choice restores the gamma and limits that LoadBitmap worked out for this photo;
// before the first load they are the configuration's defaults. The manual one unlocks the boxes
// with their present values.
void LumoraViewer::rdoGammaAuto_Click() {
    if (rdoGammaAuto->isChecked()) {
        numGamma->setEnabled(false);
        numGammaLowerLimit->setEnabled(false);
        numGammaUpperLimit->setEnabled(false);
        numGamma->setValue(defaultGamma);
        WritePair(numGammaLowerLimit, numGammaUpperLimit, defaultGammaLimits);
    } else if (rdoGammaManual->isChecked()) {
        numGamma->setEnabled(true);
        numGammaLowerLimit->setEnabled(true);
        numGammaUpperLimit->setEnabled(true);
    }
}

void LumoraViewer::numLowerLimit_ValueChanged() {
    KeepLowerBelow(numLowerLimit, numUpperLimit);
}

void LumoraViewer::numUpperLimit_ValueChanged() {
    KeepUpperAbove(numLowerLimit, numUpperLimit);
}

void LumoraViewer::numGamma_ValueChanged() {
    // update() only queues a repaint, so several values written in a row lead to one drawing of
    // the final curve.
    picGammaCurve->update();
}

void LumoraViewer::numGammaLowerLimit_ValueChanged() {
    KeepLowerBelow(numGammaLowerLimit, numGammaUpperLimit);
    picGammaCurve->update();
}

void LumoraViewer::numGammaUpperLimit_ValueChanged() {
    KeepUpperAbove(numGammaLowerLimit, numGammaUpperLimit);
    picGammaCurve->update();
}

// DrawGammaCurve needs the lower limit below the upper. The coupling of the two boxes provides
// that, and their values are read here at paint time.
void LumoraViewer::picGammaCurve_Paint(QPainter& painter) {
    DrawGammaCurve(painter, picGammaCurve->size(), numGamma->value(), GetGammaLimits());
}

// Derives a name such as "ja-JP" from the environment. The first variable that is set and not
// empty wins, so LC_ALL overrides LANG. "ja_JP.UTF-8" loses its encoding and becomes "ja-JP"; with
// none of the variables set the name is empty.
QString LumoraViewer::CurrentCultureName() {
    QString name;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) {
            break;
        }
    }
    // "ja_JP.UTF-8@modifier": the encoding and modifier say nothing about the culture.
    name = name.section(u'@', 0, 0).section(u'.', 0, 0);
    return name.replace(u'_', u'-');
}

// Needs an exact match with the Japanese culture name; any other name, the empty one included,
// leads to the English manual.
QString LumoraViewer::ManualFileNameFor(const QString& cultureName) {
    return QString::fromLatin1(cultureName == QLatin1String(japanCulture) ? jpManualFileName
                                                                          : enManualFileName);
}

void LumoraViewer::itmViewHelp_Click() {
    const QString path = Resources::Find(ManualFileNameFor(CurrentCultureName()));
    QString reason;
    bool opened = false;
    {
        // The viewer command is given a moment to fail (no application for PDF documents).
        WaitCursor wait(prompts_);
        // `reason` is handed over to be filled for the message below. The block ends the wait
        // cursor's scope before the error box opens.
        opened = prompts_.OpenDocument(path, &reason);
    }
    if (!opened) {
        QString text = tr(helpFailedPrefix) + reason;
        // The manual is there but nothing on this computer opened it: say where it is, so that
        // it can be opened by hand.
        if (QFileInfo(path).isFile()) {
            text += QStringLiteral("\n\n") +
                    tr("The manual is here:\n%1\n\nOpen it with any program that shows PDF "
                       "documents, such as a web browser (drag the file into its window). "
                       "Where none is installed, install a PDF reader with the system's "
                       "package manager.")
                        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        }
        ShowError(text);
    }
}

void LumoraViewer::itmAboutVersion_Click() {
    prompts_.ShowAbout(this);
}

}  // namespace Tq::Application
