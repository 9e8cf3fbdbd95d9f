#pragma once

#include <QObject>
#include <functional>

#include "libs/common/TqThread.h"

namespace Tq::Application {

// Runs TqThread's callbacks on the thread of a Qt object, in the order posted, through queued
// calls on that object: Post never blocks, and callbacks still queued when the object is
// destroyed are dropped with it. The object must outlive every Post call (the progress dialog
// joins its worker before it goes).
class QtMainThreadPoster : public Tq::Common::IMainThreadPoster {
  public:
    explicit QtMainThreadPoster(QObject* context) : context_(context) {}
    void Post(std::function<void()> callback) override;

  private:
    QObject* context_;
};

}  // namespace Tq::Application
