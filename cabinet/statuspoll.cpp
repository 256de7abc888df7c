#include "statuspoll.h"

#include "errors.h"
#include "logging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Job {
    qsizetype order = 0; // position in submission order
    FaxRecord record;
};

// The pending records of one server, oldest first.
struct ServerGroup {
    QString host;
    QList<Job> jobs;
};
} // namespace

struct StatusPoll::Run {
    std::mutex mutex;
    std::deque<ServerGroup> queue;               // servers not yet taken (guarded)
    std::vector<std::pair<Job, qint32>> answers; // (guarded)
    int asked = 0;                               // (guarded)
    int workersLeft = 0;                         // (guarded)
    std::atomic<bool> cancel{false};
    Clock::time_point deadline;
    std::vector<std::thread> threads; // touched by the owning thread only
};

StatusPoll::StatusPoll(FaxStore& store, QObject* parent) : QObject(parent), m_store(store) {}

StatusPoll::~StatusPoll() {
    if (!m_run)
        return;
    m_run->cancel = true;
    for (std::thread& t : m_run->threads)
        t.join();
}

bool StatusPoll::hasPendingFax(const FaxStore& store) {
    return store.hasStatus(FaxStatus::Pending);
}

bool StatusPoll::start() {
    if (m_run || !hasPendingFax(m_store))
        return false;

    // Group the pending records by server, servers in the order of their
    // oldest record. A record without a server address cannot be asked.
    std::deque<ServerGroup> groups;
    const QList<FaxRecord> pending = m_store.withStatus(FaxStatus::Pending);
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const FaxRecord& r = pending[i];
        if (r.serverip.isEmpty())
            continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ServerGroup& g) { return g.host == r.serverip; });
        if (it == groups.end())
            it = groups.insert(groups.end(), ServerGroup{r.serverip, {}});
        it->jobs.append(Job{i, r});
    }
    if (groups.empty())
        return false;

    auto run = std::make_shared<Run>();
    run->deadline = Clock::now() + std::chrono::milliseconds(m_options.deadlineMs);
    const int workers = std::clamp(m_options.maxParallelServers, 1, int(groups.size()));
    run->queue = std::move(groups);
    run->workersLeft = workers;
    m_run = run;
    qCDebug(lcPoll) << "poll of" << pending.size() << "pending records on" << run->queue.size()
                    << "servers," << workers << "at a time";

    const StatusQueryOptions query = m_options.query;
    for (int w = 0; w < workers; ++w) {
        run->threads.emplace_back([run, query, this] {
            auto stopping = [&] { return run->cancel.load() || Clock::now() >= run->deadline; };
            while (!stopping()) {
                ServerGroup group;
                {
                    std::lock_guard lock(run->mutex);
                    if (run->queue.empty())
                        break;
                    group = std::move(run->queue.front());
                    run->queue.pop_front();
                }
                for (const Job& job : group.jobs) {
                    if (stopping())
                        break;
                    {
                        std::lock_guard lock(run->mutex);
                        ++run->asked;
                    }
                    try {
                        const qint32 status =
                            queryFaxStatus(group.host, job.record.correlation, query);
                        std::lock_guard lock(run->mutex);
                        run->answers.emplace_back(job, status);
                    } catch (const std::exception& e) {
                        // The server's other records wait for the next poll.
                        qCInfo(lcPoll) << "no status from" << group.host << "for"
                                       << job.record.correlation << ":" << e.what();
                        break;
                    }
                }
            }
            bool last = false;
            {
                std::lock_guard lock(run->mutex);
                last = --run->workersLeft == 0;
            }
            // The owner joins the workers before it is destroyed, so it is alive
            // here; a call queued to it is dropped if it goes first.
            if (last)
                QMetaObject::invokeMethod(this, &StatusPoll::complete, Qt::QueuedConnection);
        });
    }
    return true;
}

void StatusPoll::complete() {
    const std::shared_ptr<Run> run = std::move(m_run);
    if (!run)
        return;
    for (std::thread& t : run->threads)
        t.join();

    Result result;
    result.asked = run->asked;
    result.answered = int(run->answers.size());
    std::sort(run->answers.begin(), run->answers.end(),
              [](const auto& a, const auto& b) { return a.first.order < b.first.order; });
    QList<FaxStore::StatusChange> changes;
    changes.reserve(qsizetype(run->answers.size()));
    for (const auto& [job, status] : run->answers)
        changes.append({job.record.rowId, status});
    try {
        const QList<qint64> stored = m_store.setStatuses(changes);
        qsizetype next = 0;
        for (const auto& [job, status] : run->answers) {
            if (next < stored.size() && stored[next] == job.record.rowId) {
                result.stored.append(
                    Answer{job.record.rowId, job.record.correlation, job.record.recip, status});
                ++next;
            }
        }
    } catch (const AppError& e) {
        result.writeError = e.message();
    } catch (const std::exception& e) {
        result.writeError = QString::fromLocal8Bit(e.what());
    }
    if (!result.writeError.isEmpty())
        qCWarning(lcPoll) << "answers not stored, asked again at the next poll:"
                          << result.writeError;
    qCDebug(lcPoll) << "poll done:" << result.asked << "asked," << result.answered << "answered,"
                    << result.stored.size() << "stored";
    emit finished(result);
}
