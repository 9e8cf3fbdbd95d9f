#pragma once

#include <QImage>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Tq::Application {

// The photos of the current photo's folder as small pictures along the picture area's bottom
// edge, the current one highlighted; a click asks for that photo. The pictures are made on a
// worker thread, one folder at a time: a new folder stops the work for the last one, whose
// late pictures are dropped, and the photo shown never waits for any of them.
class ThumbnailStrip : public QListWidget {
    Q_OBJECT
  public:
    explicit ThumbnailStrip(QWidget* picture);
    ~ThumbnailStrip() override;

    static constexpr int thumbSize = 64;
    static constexpr int stripHeight = thumbSize + 30;

    // `photo` became the current photo; its folder's listing is `photos` (full paths). The
    // same folder keeps the pictures made and moves the highlight.
    void PhotoShown(const QString& photo, const QStringList& photos);
    QString Folder() const { return folder_; }
    // How many pictures have arrived for the folder shown.
    int Made() const { return made_; }

    void SetWanted(bool wanted);
    static bool& WantedForSession();

    // Called on the worker before each picture is made (tests hold the work there).
    static std::function<void(const QString& path)>& BeforeEachForTesting();
    // The picture of one file, at most thumbSize square; null when it cannot be read.
    static QImage MakeThumbnail(const QString& path, int size);

  signals:
    void PhotoChosen(const QString& path);
    // A picture arrived (for the folder shown).
    void ThumbnailMade(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Place();
    void UpdateShown();
    void Start(const QStringList& photos);
    void Arrived(unsigned generation, int row, const QImage& image);

    QString folder_;
    QStringList photos_;
    unsigned generation_ = 0;
    int made_ = 0;
    bool hasPhoto_ = false;
    std::shared_ptr<std::atomic<unsigned>> current_ = std::make_shared<std::atomic<unsigned>>(0);
    bool pending_ = false;  // the folder's pictures are to be made once the strip is shown
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    Worker worker_;
    std::vector<Worker> stopped_;  // joined once done, or when the strip goes
};

}  // namespace Tq::Application
