// The Qt hand-over to the UI thread: see QtDispatcher.h.
#include "QtDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <exception>

// Runs calls on the thread this object lives in, directly when already there and otherwise through
// Qt's event queue. Post returns without waiting, while Invoke blocks until the call has run, so
// that thread must keep processing events; the two pump methods do this from inside running code.
Q_LOGGING_CATEGORY(lcDispatch, "vestrel.dispatch", QtWarningMsg)

namespace vestrel {

QtDispatcher::QtDispatcher(QObject* parent) : QObject(parent) {}

bool QtDispatcher::OnUiThread() const {
    return QThread::currentThread() == thread();
}

void QtDispatcher::Post(std::function<void()> call) {
    // A direct call runs ahead of calls still queued, and its exception reaches the caller instead
    // of the log.
    if (OnUiThread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [call = std::move(call)] {
            // Nothing may leave a queued call into Qt's event loop; a posted call has no
            // caller waiting for its error.
            try {
                call();
            } catch (const std::exception& e) {
                qCWarning(lcDispatch) << "posted call failed:" << e.what();
            } catch (...) {
                qCWarning(lcDispatch) << "posted call failed";
            }
        },
        Qt::QueuedConnection);
}

void QtDispatcher::Invoke(std::function<void()> call) {
    // A blocking queued call to the current thread would deadlock, so it is made directly.
    if (OnUiThread()) {
        call();
        return;
    }
    // The lambda may hold references to these locals because this thread waits until it has
    // finished.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [&call, &error] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) {
        std::rethrow_exception(error);
    }
}

void QtDispatcher::PumpPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtDispatcher::PumpUntil(const std::function<bool()>& done) {
    // Without this check, a condition already met would still wait for the first 5 ms tick.
    if (done()) {
        return;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
}

}  // namespace vestrel
