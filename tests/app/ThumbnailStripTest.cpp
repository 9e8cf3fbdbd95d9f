// The thumbnail strip: the photo is shown while its folder's pictures are still being made, a
// new folder stops the work for the last one, the highlight follows Page Down and Page Up, and a
// click loads the photo clicked.

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "app/ThumbnailStrip.h"
#include "tests/app/ViewerTestSupport.h"

namespace Tq::Test {
namespace {

using Tq::Application::ThumbnailStrip;

// Whether `done` became true within a generous time, the events running meanwhile.
template <class Done>
bool Eventually(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 60000) {
            return false;
        }
        QApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

class ThumbnailStripTest : public ViewerTest {
  protected:
    void SetUp() override {
        ThumbnailStrip::WantedForSession() = true;
        ViewerTest::SetUp();
    }
    void TearDown() override {
        Open();
        viewer.reset();  // joins the workers before the hook goes
        ThumbnailStrip::BeforeEachForTesting() = nullptr;
        ThumbnailStrip::WantedForSession() = false;
        ViewerTest::TearDown();
    }
    ThumbnailStrip* Strip() const { return Find<ThumbnailStrip>("thumbnailStrip"); }
    QStringList Folder(const QString& name, int photos) const {
        QDir(dir.path()).mkpath(name);
        QStringList paths;
        for (int i = 0; i < photos; ++i) {
            paths << Write(QStringLiteral("%1/p%2.png").arg(name).arg(i),
                           GreyRamp(96, 64, 10 + 20 * i, 200));
        }
        return paths;
    }
    // Holds the worker before each picture until Open().
    void Hold() {
        ThumbnailStrip::BeforeEachForTesting() = [this](const QString& path) {
            std::unique_lock lock(mutex_);
            started_ << path;
            gateChanged_.wait(lock, [this] { return open_; });
        };
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        gateChanged_.notify_all();
    }
    QStringList Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

    std::mutex mutex_;
    std::condition_variable gateChanged_;
    bool open_ = false;
    QStringList started_;
};

TEST_F(ThumbnailStripTest, ThePhotoIsShownFirstAndANewFolderStopsTheLastOnesWork) {
    viewer->show();
    const QStringList a = Folder(QStringLiteral("a"), 4);
    const QStringList b = Folder(QStringLiteral("b"), 2);
    Hold();
    ASSERT_TRUE(viewer->LoadBitmap(a[1]));
    // Shown and listed although no picture could be made yet.
    ASSERT_NE(Shown(), nullptr);
    EXPECT_TRUE(Strip()->isVisible());
    EXPECT_EQ(Strip()->count(), 4);
    EXPECT_EQ(Strip()->currentRow(), 1);
    EXPECT_EQ(Strip()->Made(), 0);
    ASSERT_TRUE(Eventually([&] { return Started().size() == 1; }));

    ASSERT_TRUE(viewer->LoadBitmap(b[0]));
    EXPECT_EQ(Strip()->Folder(), QFileInfo(b[0]).absolutePath());
    EXPECT_EQ(Strip()->count(), 2);
    EXPECT_EQ(Strip()->Made(), 0);
    Open();
    ASSERT_TRUE(Eventually([&] { return Strip()->Made() == 2; }));
    for (int i = 0; i < 50; ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    // The first folder's work stopped at the picture it was on; nothing of it reached the strip.
    int ofA = 0;
    for (const QString& path : Started()) {
        ofA += a.contains(path) ? 1 : 0;
    }
    EXPECT_EQ(ofA, 1) << Started().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Strip()->Made(), 2);
    EXPECT_EQ(Strip()->count(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_FALSE(Strip()->item(row)->icon().isNull()) << row;
    }
}

TEST_F(ThumbnailStripTest, FollowsPageDownAndUpAndAClickLoadsThePhoto) {
    viewer->show();
    const QStringList photos = Folder(QStringLiteral("shoot"), 3);
    ASSERT_TRUE(viewer->LoadBitmap(photos[0]));
    ASSERT_TRUE(Eventually([&] { return Strip()->Made() == 3; }));
    Find<QAction>("itmNextPhoto")->trigger();
    EXPECT_EQ(Strip()->currentRow(), 1);
    QListWidget* list = Strip();
    const QRect third = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(Picture()->Status().left(6), QStringLiteral("3 of 3"));
    EXPECT_EQ(Strip()->currentRow(), 2);
    Find<QAction>("itmPreviousPhoto")->trigger();
    EXPECT_EQ(Strip()->currentRow(), 1);
    EXPECT_EQ(Picture()->Status().left(6), QStringLiteral("2 of 3"));
    // The same folder keeps its pictures: nothing is made again.
    EXPECT_EQ(Strip()->Made(), 3);
}

// Shown, the strip takes the bottom edge and the histograms stand above it; T hides it for the
// session.
TEST_F(ThumbnailStripTest, TheHistogramsStandAboveItAndTHidesIt) {
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(Folder(QStringLiteral("s"), 2)[0]));
    Find<QAction>("itmHistogram")->setChecked(true);
    QApplication::processEvents();
    const QRect strip = Strip()->geometry();
    EXPECT_EQ(strip.bottom(), Picture()->height() - 1);
    const QSize above = Picture()->size() - QSize(0, Picture()->BottomInset());
    EXPECT_FALSE(Picture()->Histogram().BrightnessPanel(above).intersects(strip));
    EXPECT_FALSE(Picture()->Histogram().ChannelPanel(above).intersects(strip));

    QAction* item = Find<QAction>("itmThumbnailStrip");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_T));
    item->trigger();
    EXPECT_FALSE(Strip()->isVisible());
    EXPECT_EQ(Picture()->BottomInset(), 0);
    EXPECT_FALSE(ThumbnailStrip::WantedForSession());

    // Hidden, it makes no pictures; shown again, it makes the folder's.
    const QStringList other = Folder(QStringLiteral("t"), 3);
    ASSERT_TRUE(viewer->LoadBitmap(other[2]));
    for (int i = 0; i < 50; ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_EQ(Strip()->Made(), 0);
    item->trigger();
    EXPECT_TRUE(Strip()->isVisible());
    EXPECT_EQ(Strip()->currentRow(), 2);
    EXPECT_TRUE(Eventually([&] { return Strip()->Made() == 3; }));
}

}  // namespace
}  // namespace Tq::Test
