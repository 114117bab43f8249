/*
 * Hands a callable to the application object's thread through a blocking queued call and carries
 * an exception back to the waiting caller.
 */
#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

namespace UiThread {

bool isCurrent()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void call(const std::function<void()>& fn)
{
    // Needed before the blocking call, which made on its own target thread would wait for itself
    // forever.
    if (isCurrent()) {
        fn();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

} // namespace UiThread
