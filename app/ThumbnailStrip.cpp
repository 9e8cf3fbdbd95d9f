/*
 * Fills a horizontal list with one row per photo and lets a background thread supply the icons.
 * PhotoShown rebuilds the rows when the folder or its listing changes and marks the work pending;
 * UpdateShown starts it once the strip is visible. Start runs a worker that decodes each file with
 * MakeThumbnail and queues the result to Arrived on the strip's own thread. A generation number
 * ties these together: generation_ is used on the strip's thread, and the atomic current_ tells
 * workers when it has moved on.
 */
#include "app/ThumbnailStrip.h"

#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QListWidgetItem>
#include <QMetaObject>
#include <QPixmap>
#include <algorithm>

namespace Tq::Application {

ThumbnailStrip::ThumbnailStrip(QWidget* picture) : QListWidget(picture) {
    setObjectName(QStringLiteral("thumbnailStrip"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setIconSize(QSize(thumbSize, thumbSize));
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);  // Page Up/Down and the arrows stay with the window
    setSelectionMode(QAbstractItemView::SingleSelection);
    setStyleSheet(
        QStringLiteral("QListWidget { background: rgba(0, 0, 0, 170); color: rgb(240, 240, 240); "
                       "border: none; }"));
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        emit PhotoChosen(item->data(Qt::UserRole).toString());
    });
    // Resizes of the parent reach eventFilter this way; `picture` must not be null.
    picture->installEventFilter(this);
    hide();
}

ThumbnailStrip::~ThumbnailStrip() {
    // Generations are counted from 1, so 0 matches no running worker and all of them leave at
    // their next check. The joins must finish here because the workers post to `this`.
    current_->store(0);
    worker_.thread = std::jthread();  // requests the stop and joins
    stopped_.clear();
}

bool& ThumbnailStrip::WantedForSession() {
    static bool wanted = false;
    return wanted;
}

std::function<void(const QString&)>& ThumbnailStrip::BeforeEachForTesting() {
    static std::function<void(const QString&)> hook;
    return hook;
}

void ThumbnailStrip::SetWanted(bool wanted) {
    WantedForSession() = wanted;
    UpdateShown();
}

void ThumbnailStrip::UpdateShown() {
    setVisible(hasPhoto_ && WantedForSession());
    // Nothing is made for a strip that nobody looks at.
    if (isVisible() && pending_) {
        pending_ = false;
        Start(photos_);
    }
    // The strip is not moved while hidden, so it catches up with the area's size here.
    if (isVisible()) {
        Place();
    }
}

void ThumbnailStrip::Place() {
    const QWidget* area = parentWidget();
    setGeometry(0, area->height() - stripHeight, area->width(), stripHeight);
    raise();
}

bool ThumbnailStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        Place();
    }
    return QListWidget::eventFilter(watched, event);
}

QImage ThumbnailStrip::MakeThumbnail(const QString& path, int size) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Takes 4000x3000 to 64x48. A 6400x50 panorama would come to 64x0, which expandedTo raises to
    // 64x1.
    if (full.isValid() && !full.isEmpty()) {
        // Decoders that can (JPEG) then read only what the small picture needs.
        reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio).expandedTo({1, 1}));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Catches pictures whose size was not known before decoding and so arrived unscaled.
    return image.width() > size || image.height() > size
               ? image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : image;
}

void ThumbnailStrip::PhotoShown(const QString& photo, const QStringList& photos) {
    hasPhoto_ = true;
    const QString folder = QFileInfo(photo).absolutePath();
    if (folder != folder_ || photos != photos_) {
        folder_ = folder;
        photos_ = photos;
        clear();
        for (const QString& path : photos) {
            // The item adds itself to the list, so row i is photos[i]; Arrived relies on that
            // order.
            auto* item = new QListWidgetItem(QFileInfo(path).fileName(), this);
            item->setData(Qt::UserRole, path);
            item->setSizeHint(QSize(thumbSize + 16, thumbSize + 22));
        }
        // The last folder's work stops at once, shown or not.
        current_->store(++generation_);
        made_ = 0;
        pending_ = true;
    }
    const qsizetype at = photos_.indexOf(photo);
    if (at >= 0) {
        setCurrentRow(static_cast<int>(at));
        scrollToItem(item(static_cast<int>(at)));
    } else {
        clearSelection();
    }
    UpdateShown();
}

void ThumbnailStrip::Start(const QStringList& photos) {
    // The last folder's work stops; it is joined only when the strip goes, so that the window
    // never waits for a picture that is being made.
    if (worker_.thread.joinable()) {
        worker_.thread.request_stop();
        stopped_.push_back(std::move(worker_));
    }
    // Dropping a Worker joins its thread, so only those that have set `done` go, which keeps the
    // wait short.
    std::erase_if(stopped_, [](const Worker& w) { return w.done->load(); });
    made_ = 0;
    const unsigned generation = ++generation_;
    current_->store(generation);
    const auto current = current_;
    worker_.done = std::make_shared<std::atomic<bool>>(false);
    worker_.thread = std::jthread(
        [this, photos, generation, current, done = worker_.done](std::stop_token stop) {
            // Sets `done` on every way out of the worker, the early returns included.
            struct Finished {
                std::atomic<bool>& done;
                ~Finished() { done.store(true); }
            } finished{*done};
            for (qsizetype i = 0; i < photos.size(); ++i) {
                if (stop.stop_requested() || current->load() != generation) {
                    return;
                }
                if (const auto& hook = BeforeEachForTesting()) {
                    hook(photos[i]);
                }
                // Checked again because the hook may have held the worker while the folder
                // changed.
                if (stop.stop_requested() || current->load() != generation) {
                    return;
                }
                const QImage image = MakeThumbnail(photos[i], thumbSize);
                // Queued to the strip's thread: the list is only touched there.
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, row = static_cast<int>(i), image] {
                        Arrived(generation, row, image);
                    },
                    Qt::QueuedConnection);
            }
        });
}

void ThumbnailStrip::Arrived(unsigned generation, int row, const QImage& image) {
    // A picture already queued when the folder changes still gets here. If it was made under
    // generation 2 and PhotoShown has since moved on to 3, it is dropped.
    if (generation != generation_ || row >= count()) {
        return;  // a folder left since
    }
    QListWidgetItem* it = item(row);
    if (!image.isNull()) {
        it->setIcon(QIcon(QPixmap::fromImage(image)));
    }
    // Unreadable files count too, without an icon, so made_ can reach the number of photos.
    ++made_;
    emit ThumbnailMade(it->data(Qt::UserRole).toString());
}

}  // namespace Tq::Application
