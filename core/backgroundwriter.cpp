#include "backgroundwriter.h"

#include "atomicfile.h"
#include "errors.h"
#include "logging.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {
struct Write {
    QString path;
    BackgroundFileWriter::MakeBytes makeBytes;
    std::vector<BackgroundFileWriter::Done> done; // of this write and those it replaced
};
} // namespace

struct BackgroundFileWriter::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Write> queue;    // not started yet (guarded)
    bool busy = false;          // a write is being made (guarded)
    bool stop = false;          // (guarded)
    QObject* context = nullptr; // (guarded) outlives the writer; null once it is gone
};

BackgroundFileWriter::BackgroundFileWriter(QObject* context) : m_state(std::make_shared<State>()) {
    m_state->context = context;
}

BackgroundFileWriter::~BackgroundFileWriter() {
    if (!m_thread.joinable())
        return;
    if (!finish(kExitBound))
        qCWarning(lcStore) << "a file write outlasted the program's end and may be lost";
    bool stuck = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
        m_state->context = nullptr; // nothing is told any more
        stuck = m_state->busy;
    }
    m_state->changed.notify_all();
    if (stuck) {
        // Stuck in the file system: the atomic writer leaves the old file or
        // the new one; the worker keeps the state alive until it ends.
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

void BackgroundFileWriter::write(const QString& path, MakeBytes makeBytes, Done done) {
    {
        std::lock_guard lock(m_state->mutex);
        std::deque<Write>& queue = m_state->queue;
        if (!queue.empty() && queue.back().path == path) {
            // Not started yet: the newer whole file replaces it.
            queue.back().makeBytes = std::move(makeBytes);
        } else {
            queue.push_back(Write{path, std::move(makeBytes), {}});
        }
        if (done)
            queue.back().done.push_back(std::move(done));
    }
    if (!m_thread.joinable())
        m_thread = std::thread(&BackgroundFileWriter::run, m_state);
    m_state->changed.notify_all();
}

bool BackgroundFileWriter::finish(std::chrono::milliseconds bound) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, bound,
                                     [this] { return m_state->queue.empty() && !m_state->busy; });
}

void BackgroundFileWriter::finish() const {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->queue.empty() && !m_state->busy; });
}

// The worker. It holds the state, not the writer: a writer stuck at the
// program's end is detached from it.
void BackgroundFileWriter::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stop || !state->queue.empty(); });
        if (state->queue.empty())
            return; // stopping, nothing left
        Write write = std::move(state->queue.front());
        state->queue.pop_front();
        state->busy = true;
        lock.unlock();

        QString error;
        try {
            writeFileAtomically(write.path, write.makeBytes());
        } catch (const AppError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (!error.isEmpty())
            qCWarning(lcStore) << "background write failed:" << error;

        lock.lock();
        if (state->context) {
            for (Done& done : write.done) {
                QMetaObject::invokeMethod(
                    state->context, [done = std::move(done), error] { done(error); },
                    Qt::QueuedConnection);
            }
        }
        state->busy = false;
        state->changed.notify_all();
    }
}
