#include "workerwait.h"

#include <QEventLoop>
#include <QObject>

#include <exception>
#include <thread>

void runInWorker(const std::function<void()>& job) {
    QObject context; // lives on the calling thread
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
