/*
 * Pins down the look of the viewer window: where each control sits, what it says, which keys and
 * tab order it answers to, and how it behaves on resizing. Widgets are looked up by object name
 * and compared with tables or literal numbers, mostly in the state before any image is loaded. The
 * table of controls drives one parameterised test, while menus, tab order, splitter and spin box
 * settings have tests of their own. Tests that depend on the final layout show the window and
 * process events before reading positions, so that pending layout work is done.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>
#include <vector>

#include "ViewerTestSupport.h"

namespace Tq::Test {
namespace {

using Tq::Application::PaintBox;

// One expected control. The object name serves as lookup key and as test name, so renaming a
// widget means changing its row too.
struct ControlCase {
    const char* name;
    const char* parent;
    // Relative to the parent, not to the window: btnLumora at 120, 145 is measured inside
    // grpLumora.
    int x, y;
    int w, h;  // 0: the control sizes itself to its text
    // Written with its markers: a single & marks the access key, && stands for one visible
    // ampersand.
    const char* caption;
    const char* toolTip;
    // State before an image is loaded; the commands that need one, such as btnLumora, start
    // disabled.
    bool enabled;
};

// Test names show the case name.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

// Every control of the control panel and the image area, with its place, size, caption, tool
// tip and initial state.
const ControlCase controls[] = {
    {"btnExit", "splMain_Panel1", 170, 545, 100, 23, "E&xit", "", true},
    {"btnLoadImageFile", "splMain_Panel1", 20, 20, 120, 23, "&Load Image File...", "", true},
    {"btnReset", "splMain_Panel1", 150, 20, 70, 23, "&Reset", "Return to loaded state", false},
    {"grpLumora", "splMain_Panel1", 40, 55, 210, 180, "&Lumora", "", true},
    {"grpGammaCorrection", "splMain_Panel1", 40, 245, 210, 180, "&Gamma Correction", "", true},
    {"grpMixed", "splMain_Panel1", 40, 440, 210, 55, "&Mixed", "", true},
    {"btnSaveAsImageFile", "splMain_Panel1", 20, 510, 120, 23, "&Save as Image File...", "", false},
    {"btnMultiLoadAndSave", "splMain_Panel1", 140, 510, 120, 23, "&Multi-Load&&Save...",
     "Load multiple image files and save", true},
    {"rdoKeepIntensityRange", "grpLumora", 20, 25, 0, 0, "&Keep Intensity Range", "", true},
    {"rdoOutputFullRange", "grpLumora", 20, 45, 0, 0, "&Output Full Range", "", true},
    {"rdoManualRange", "grpLumora", 20, 65, 0, 0, "&Manual Range", "", true},
    {"lblLowerLimit", "grpLumora", 40, 92, 0, 0, "&Lower Limit:", "", true},
    {"numLowerLimit", "grpLumora", 114, 90, 50, 19, "", "0 - 254", false},
    {"lblUpperLimit", "grpLumora", 40, 112, 0, 0, "&Upper Limit:", "", true},
    {"numUpperLimit", "grpLumora", 114, 110, 50, 19, "", "1 - 255", false},
    {"btnLumora", "grpLumora", 120, 145, 70, 23, "&Exec.", "Execute Lumora", false},
    {"rdoGammaAuto", "grpGammaCorrection", 20, 25, 0, 0, "&Auto", "", true},
    {"rdoGammaManual", "grpGammaCorrection", 20, 45, 0, 0, "&Manual", "", true},
    {"lblGamma", "grpGammaCorrection", 40, 72, 0, 0, "\u03B3(&G):", "", true},
    {"numGamma", "grpGammaCorrection", 80, 70, 50, 19, "", "0.7 - 5.0", false},
    {"lblGammaLowerLimit", "grpGammaCorrection", 40, 97, 0, 0, "&Lower Limit:", "", true},
    {"numGammaLowerLimit", "grpGammaCorrection", 114, 95, 50, 19, "", "-50 - 254", false},
    {"lblGammaUpperLimit", "grpGammaCorrection", 40, 117, 0, 0, "&Upper Limit:", "", true},
    {"numGammaUpperLimit", "grpGammaCorrection", 114, 115, 50, 19, "", "1 - 305", false},
    {"btnGammaCorrection", "grpGammaCorrection", 120, 145, 70, 23, "&Exec.",
     "Execute Gamma Correction", false},
    {"picGammaCurve", "grpGammaCorrection", 135, 20, 60, 60, "", "", true},
    {"btnMixed", "grpMixed", 120, 20, 70, 23, "&Exec.",
     "Execute Lumora and Gamma Correction - Mixed", false},
};

// Buttons, labels and group boxes keep their caption in different properties. Spin boxes and the
// curve preview fall through to a null string, which Qt treats as equal to the empty caption in
// their rows.
QString CaptionOf(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->title();
    }
    return {};
}

class ControlLayout : public ViewerTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLayout, PlaceSizeCaptionToolTipAndState) {
    const ControlCase& c = GetParam();
    // Sizes that depend on the text and style are settled only once the window has been shown and
    // its events handled.
    viewer->show();
    QApplication::processEvents();
    const QWidget* w = Find<QWidget>(c.name);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->parentWidget(), nullptr);
    // Checked along with the position, because the same coordinates under another parent would be
    // another place on screen.
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
    EXPECT_EQ(w->pos(), QPoint(c.x, c.y));
    // Rows with width 0 have no fixed size: text width depends on the font, so only a lower bound
    // is checked for them.
    if (c.w > 0) {
        EXPECT_EQ(w->size(), QSize(c.w, c.h));
    } else {
        // Sized to its text: the whole caption is visible.
        EXPECT_GE(w->width(), w->sizeHint().width());
    }
    // UTF-8 is needed here for the Greek letter in the caption of lblGamma.
    EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.caption));
    EXPECT_EQ(w->toolTip(), QString::fromLatin1(c.toolTip));
    EXPECT_EQ(w->isEnabled(), c.enabled);
    // Inside the panel or group that holds it.
    EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlLayout, ::testing::ValuesIn(controls),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewerTest, EveryButtonCaptionFits) {
    const auto buttons = viewer->findChildren<QPushButton*>();
    // Five buttons on the panel and one in each of the three groups. The exact count makes a newly
    // added button fail here until the number is updated.
    ASSERT_EQ(buttons.size(), 8);
    for (const QPushButton* b : buttons) {
        QString shown = b->text();
        // Rebuilds the text as drawn. The double ampersand is parked as a control character while
        // single ones are removed, then put back: "&Multi-Load&&Save..." becomes
        // "Multi-Load&Save...". Removing the markers directly would lose the visible one.
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
            .remove(u'&')
            .replace(u'\x01', u'&');
        // Style margin counted once for each side of the text.
        const int margin = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        EXPECT_LE(b->fontMetrics().horizontalAdvance(shown) + margin, b->width())
            << b->objectName().toStdString();
    }
}

TEST_F(ViewerTest, LabelsEndBeforeTheirSpinBoxes) {
    for (const char* name : {"lblLowerLimit", "lblUpperLimit", "lblGamma", "lblGammaLowerLimit",
                             "lblGammaUpperLimit"}) {
        const auto* label = Find<QLabel>(name);
        // The buddy is the spin box that gets the focus when the label's access key is pressed, so
        // this also checks that link.
        ASSERT_NE(label->buddy(), nullptr) << name;
        // Both share a parent, so their coordinates compare directly. QRect::right() is x + width
        // - 1: a label at 40 beside a box at 114 may be at most 75 pixels wide.
        EXPECT_LE(label->geometry().right(), label->buddy()->geometry().left()) << name;
    }
}

TEST_F(ViewerTest, WindowTitleSizeAndIcon) {
    EXPECT_EQ(viewer->objectName(), QStringLiteral("LumoraViewer"));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Lumora"));
    EXPECT_EQ(viewer->size(), QSize(884, 611));
    // The start size is also the smallest allowed, so the window can only grow from here.
    EXPECT_EQ(viewer->minimumSize(), QSize(884, 611));
    const QIcon resource(QStringLiteral(":/Lumora.Lumora/ricnTitle"));
    // The icon has to offer both sizes itself; with one missing, Qt would have to scale the other.
    const QList<QSize> sizes = resource.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_FALSE(viewer->windowIcon().isNull());
    EXPECT_TRUE(viewer->windowIcon().availableSizes().contains(QSize(32, 32)));
}

TEST_F(ViewerTest, MenuCaptionsAndShortcuts) {
    struct Item {
        const char* name;
        const char* menu;
        const char* caption;
        // Compared as an ordered list. Qt shows the first entry beside the menu text, so swapping
        // two keys changes what the user sees.
        QList<QKeySequence> shortcuts;
    };
    // The window's own keys first; the usual desktop keys beside them.
    const Item items[] = {
        {"itmLoadImageFile",
         "itmFile",
         "&Load Image File...",
         {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {"itmSaveAsImageFile",
         "itmFile",
         "&Save as Image File...",
         {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {"itmMultiLoadAndSave",
         "itmFile",
         "&Multi-Load&&Save...",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}},
        {"itmExit",
         "itmFile",
         "E&xit",
         {QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {"itmShowOriginal", "itmView", "Show &Original\t(hold \\)", {}},
        {"itmHistogram", "itmView", "&Histogram", {QKeySequence(Qt::CTRL | Qt::Key_H)}},
        {"itmFitToWindow", "itmView", "&Fit to Window", {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {"itmActualSize", "itmView", "&Actual Size (100 %)", {QKeySequence(Qt::CTRL | Qt::Key_1)}},
        {"itmZoomIn",
         "itmView",
         "Zoom &In",
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
        {"itmZoomOut", "itmView", "Zoom O&ut", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {"itmViewHelp",
         "itmHelp",
         "&View Help...",
         {QKeySequence(Qt::CTRL | Qt::Key_F1), QKeySequence(Qt::Key_F1)}},
        {"itmAboutVersion", "itmHelp", "&About Version Information...", {}},
    };
    const auto* bar = Find<QMenuBar>("mnuMainMenu");
    ASSERT_NE(bar, nullptr);
    // The splitter starts right below at y = 24, as the resizing test expects; the two numbers
    // have to change together.
    EXPECT_EQ(bar->height(), 24);
    const auto* file = Find<QMenu>("itmFile");
    const auto* view = Find<QMenu>("itmView");
    const auto* help = Find<QMenu>("itmHelp");
    // Stops the test before the pointers are used; the menu lookups in the loop below rely on
    // these same three.
    ASSERT_TRUE(file && view && help);
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    EXPECT_EQ(view->title(), QStringLiteral("&View"));
    EXPECT_EQ(help->title(), QStringLiteral("&Help"));
    // The Enhance menu (the local method, the adjust panel) comes between View and Help.
    const auto* enhance = Find<QMenu>("itmEnhance");
    ASSERT_TRUE(enhance);
    // Fatal, because the fixed indexes below would otherwise reach past the end of a shorter list.
    ASSERT_EQ(bar->actions().size(), 4);
    EXPECT_EQ(bar->actions()[0], file->menuAction());
    EXPECT_EQ(bar->actions()[1], view->menuAction());
    EXPECT_EQ(bar->actions()[2], enhance->menuAction());
    EXPECT_EQ(bar->actions()[3], help->menuAction());
    for (const Item& item : items) {
        const auto* menu = Find<QMenu>(item.menu);
        QAction* found = nullptr;
        // Searches only the menu named in the row, so an action placed in the wrong menu counts as
        // missing.
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String(item.name)) {
                found = a;
            }
        }
        ASSERT_NE(found, nullptr) << item.name;
        // The whole text is compared, including the tab in the Show Original entry, after which Qt
        // draws the text in the shortcut column.
        EXPECT_EQ(found->text(), QString::fromLatin1(item.caption));
        EXPECT_EQ(found->shortcuts(), item.shortcuts) << item.name;
    }
    // Four commands and one separator; an extra entry would pass the name search above but not
    // this count.
    EXPECT_EQ(file->actions().size(), 5);  // with a separator before Exit
    EXPECT_EQ(help->actions().size(), 2);
}

TEST_F(ViewerTest, TabOrderRunsThroughThePanelTopToBottom) {
    // The list starts with btnExit because the walk starts there; the focus chain is a ring, so
    // any start gives the same order.
    const char* order[] = {"btnExit",
                           "btnLoadImageFile",
                           "btnReset",
                           "rdoKeepIntensityRange",
                           "rdoOutputFullRange",
                           "rdoManualRange",
                           "numLowerLimit",
                           "numUpperLimit",
                           "btnLumora",
                           "rdoGammaAuto",
                           "rdoGammaManual",
                           "numGamma",
                           "numGammaLowerLimit",
                           "numGammaUpperLimit",
                           "btnGammaCorrection",
                           "btnMixed",
                           "btnSaveAsImageFile",
                           "btnMultiLoadAndSave"};
    // Walk the focus chain from Exit, keeping the controls that take Tab.
    std::vector<QString> chain;
    QWidget* start = Find<QWidget>("btnExit");
    QWidget* w = start;
    do {
        // Leaves out unnamed widgets and Qt's internal ones, such as the line edit inside a spin
        // box. Only the focus policy counts, so disabled controls are included although the Tab
        // key would skip them.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QLatin1String("qt_"))) {
            chain.push_back(w->objectName());
        }
        w = w->nextInFocusChain();
    } while (w != start && chain.size() < 40);
    // At least, not exactly: focusable controls may follow the listed ones. It is fatal because
    // the loop below indexes the chain.
    ASSERT_GE(chain.size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(chain[i], QString::fromLatin1(order[i])) << "position " << i;
    }
    // Group boxes and the two picture areas take no focus.
    for (const char* name :
         {"grpLumora", "grpGammaCorrection", "grpMixed", "picImage", "picGammaCurve"}) {
        EXPECT_EQ(Find<QWidget>(name)->focusPolicy(), Qt::NoFocus) << name;
    }
}

TEST_F(ViewerTest, MultiLoadAndSaveShowsOneAmpersandAndHasM) {
    const QString text = Button("btnMultiLoadAndSave")->text();
    // The access key comes from the single & before M; the doubled one is read as text and gives
    // no key.
    EXPECT_EQ(QKeySequence::mnemonic(text), QKeySequence(Qt::ALT | Qt::Key_M));
}

TEST_F(ViewerTest, PanelKeepsItsWidthAndTheImageAreaTakesTheRest) {
    viewer->show();
    QApplication::processEvents();
    auto* split = Find<QSplitter>("splMain");
    const QWidget* panel = Find<QWidget>("splMain_Panel1");
    // Fills the window below the menu bar: 24 + 587 = 611, the full height.
    EXPECT_EQ(split->geometry(), QRect(0, 24, 884, 587));
    EXPECT_EQ(panel->width(), 300);
    EXPECT_EQ(Picture()->geometry(), QRect(0, 0, 576, 583));
    // Handle 1 is the one between the two panes. Disabled, it cannot be dragged, so the panel
    // width stays fixed for the user as well.
    EXPECT_FALSE(split->handle(1)->isEnabled());

    viewer->resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(panel->width(), 300);
    // The picture takes the entire gain: 1200 - 884 = 316 in width and 800 - 611 = 189 in height.
    EXPECT_EQ(Picture()->size(), QSize(576 + 316, 583 + 189));

    viewer->resize(500, 400);  // below the minimum: refused
    QApplication::processEvents();
    EXPECT_EQ(viewer->size(), QSize(884, 611));
    EXPECT_EQ(panel->width(), 300);
}

TEST_F(ViewerTest, SpinBoxesGetTheirConfigurations) {
    using VF = LumoraViewer::ViewFeature;
    // Holds a reference to the shared setting, so the expected bounds follow any change made
    // there.
    struct Box {
        const char* name;
        const Tq::Image::NumericUpDownFeature& feature;
    };
    const Box boxes[] = {{"numLowerLimit", VF::numLowerLimit},
                         {"numUpperLimit", VF::numUpperLimit},
                         {"numGammaLowerLimit", VF::numGammaLowerLimit},
                         {"numGammaUpperLimit", VF::numGammaUpperLimit}};
    for (const Box& b : boxes) {
        const QSpinBox* s = Spin(b.name);
        // Checks that the widget was really given its configured bounds, not what those bounds
        // are; the tool tips in the table above spell them out separately.
        EXPECT_EQ(s->minimum(), b.feature.Range().Lower()) << b.name;
        EXPECT_EQ(s->maximum(), b.feature.Range().Upper()) << b.name;
        EXPECT_EQ(s->singleStep(), 1) << b.name;
    }
    EXPECT_DOUBLE_EQ(Gamma()->minimum(), 0.7);
    EXPECT_DOUBLE_EQ(Gamma()->maximum(), 5.0);
    EXPECT_DOUBLE_EQ(Gamma()->singleStep(), 0.1);
    // One decimal matches the step of 0.1; the box rounds any value it is given to that precision.
    EXPECT_EQ(Gamma()->decimals(), 1);
    // The bounds come from EnhanceConfig.
    EXPECT_EQ(VF::numGammaLowerLimit.Range(),
              Tq::Common::RangeD(Tq::Application::EnhanceConfig::gammaLowerLimitRange));
}

}  // namespace
}  // namespace Tq::Test
