#include "workerwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <exception>
#include <thread>

void runInWorker(const std::function<void()>& job) {
    QObject context; // lives on the calling thread
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(
            &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the application quits. The job may still wait on
    // calls it made to this thread, so keep serving them until it is done.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
