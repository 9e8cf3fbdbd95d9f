/*
 * Queues each callback for the context object's thread, even when called on that thread.
 */
#include "batch/QtMainThreadPoster.h"

#include <QMetaObject>
#include <utility>

namespace Tq::Application {

void QtMainThreadPoster::Post(std::function<void()> callback) {
    QMetaObject::invokeMethod(context_, std::move(callback), Qt::QueuedConnection);
}

}  // namespace Tq::Application
