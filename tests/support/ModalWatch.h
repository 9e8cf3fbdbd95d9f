#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace Tq::Test {

// Runs `inspect` on the modal dialog that the next call opens, once its event loop runs; the
// inspection must close the dialog. Fails the test if no modal dialog appears within about two
// seconds. Keep the returned watch alive until the call that opens the dialog has returned.
[[nodiscard]] inline std::unique_ptr<QTimer> WhenModalOpens(std::function<void(QWidget*)> inspect) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, t,
                     [t, inspect = std::move(inspect), attempts = 0]() mutable {
                         if (QWidget* modal = QApplication::activeModalWidget()) {
                             t->stop();
                             inspect(modal);
                         } else if (++attempts > 200) {
                             t->stop();
                             ADD_FAILURE() << "no modal dialog appeared";
                         }
                     });
    timer->start();
    return timer;
}

}  // namespace Tq::Test
