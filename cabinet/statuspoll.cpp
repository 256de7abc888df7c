#include "statuspoll.h"

#include "errors.h"
#include "logging.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
using SteadyClock = std::chrono::steady_clock;

struct Job {
    qsizetype order = 0; // position in submission order
    FaxRecord record;
};

// The pending records of one server, in the order they are asked.
struct ServerGroup {
    QString host;
    QList<Job> jobs;
    quint64 leastRecentlyAsked = 0; // of its records (0: one was never asked)
};
} // namespace

struct StatusPoll::Run {
    std::mutex mutex;
    std::deque<ServerGroup> queue;               // servers not yet taken (guarded)
    std::vector<std::pair<Job, qint32>> answers; // (guarded)
    std::vector<qint64> asked;                   // row ids of the records asked (guarded)
    int failed = 0;                              // (guarded)
    int workersLeft = 0;                         // (guarded)
    std::atomic<bool> cancel{false};
    SteadyClock::time_point deadline;
    quint64 number = 0;               // of this poll
    std::vector<std::thread> threads; // touched by the owning thread only

    void askServers(const StatusQueryOptions& query);
};

StatusPoll::StatusPoll(FaxStore& store, QObject* parent) : QObject(parent), m_store(store) {}

StatusPoll::~StatusPoll() {
    if (!m_run)
        return;
    cancel();
    for (std::thread& t : m_run->threads)
        t.join();
}

void StatusPoll::cancel() {
    // The queries in flight notice within about 100 ms and end.
    if (m_run)
        m_run->cancel = true;
}

bool StatusPoll::hasPendingFax(const FaxStore& store) {
    return store.hasStatus(FaxStatus::Pending);
}

namespace {
// The pending records grouped by server, servers in the order of their oldest
// record. A record without a server address cannot be asked.
std::deque<ServerGroup> groupByServer(const QList<FaxRecord>& pending) {
    std::deque<ServerGroup> groups;
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const FaxRecord& r = pending[i];
        if (r.serverip.isEmpty())
            continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const ServerGroup& g) { return g.host == r.serverip; });
        if (it == groups.end())
            it = groups.insert(groups.end(), ServerGroup{r.serverip, {}, 0});
        it->jobs.append(Job{i, r});
    }
    return groups;
}

// Least recently asked first, oldest first among equals; the servers by their
// least recently asked record, in the order of their oldest record among equals.
void orderByLastAsked(std::deque<ServerGroup>& groups, const QHash<qint64, quint64>& lastAsked) {
    const auto asked = [&](const Job& j) { return lastAsked.value(j.record.rowId, 0); };
    for (ServerGroup& g : groups) {
        std::stable_sort(g.jobs.begin(), g.jobs.end(),
                         [&](const Job& a, const Job& b) { return asked(a) < asked(b); });
        g.leastRecentlyAsked = asked(g.jobs.front());
    }
    std::stable_sort(groups.begin(), groups.end(), [](const ServerGroup& a, const ServerGroup& b) {
        return a.leastRecentlyAsked < b.leastRecentlyAsked;
    });
}
} // namespace

// One worker: takes the next server's records until none are left, the poll
// is cancelled or its deadline passes.
void StatusPoll::Run::askServers(const StatusQueryOptions& query) {
    const auto stopping = [this] { return cancel.load() || SteadyClock::now() >= deadline; };
    while (!stopping()) {
        ServerGroup group;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                return;
            group = std::move(queue.front());
            queue.pop_front();
        }
        for (const Job& job : group.jobs) {
            if (stopping())
                return;
            {
                std::lock_guard lock(mutex);
                asked.push_back(job.record.rowId);
            }
            try {
                const qint32 status = queryFaxStatus(group.host, job.record.correlation, query);
                std::lock_guard lock(mutex);
                answers.emplace_back(job, status);
            } catch (const ConnectError& e) {
                // The server is down: its other records wait for the next poll.
                qCInfo(lcPoll) << "no connection to" << group.host << "for"
                               << job.record.correlation << ":" << e.what();
                std::lock_guard lock(mutex);
                ++failed;
                break;
            } catch (const std::exception& e) {
                // Connected, but no answer for this record: the next one is asked.
                qCInfo(lcPoll) << "no status from" << group.host << "for" << job.record.correlation
                               << ":" << e.what();
                std::lock_guard lock(mutex);
                ++failed;
            }
        }
    }
}

bool StatusPoll::start() {
    if (isRunning() || !hasPendingFax(m_store))
        return false;

    const QList<FaxRecord> pending = m_store.withStatus(FaxStatus::Pending);
    std::deque<ServerGroup> groups = groupByServer(pending);
    QHash<qint64, quint64> lastAsked; // of the records still pending
    for (const FaxRecord& r : pending)
        if (const auto it = m_lastAsked.constFind(r.rowId); it != m_lastAsked.cend())
            lastAsked.insert(r.rowId, *it);
    m_lastAsked = std::move(lastAsked);
    if (groups.empty())
        return false;
    orderByLastAsked(groups, m_lastAsked);

    auto run = std::make_shared<Run>();
    run->number = ++m_polls;
    run->deadline = SteadyClock::now() + std::chrono::milliseconds(m_options.deadlineMs);
    const int workers = std::clamp(m_options.maxParallelServers, 1, int(groups.size()));
    run->queue = std::move(groups);
    run->workersLeft = workers;
    m_run = run;
    qCDebug(lcPoll) << "poll of" << pending.size() << "pending records on" << run->queue.size()
                    << "servers," << workers << "at a time";

    StatusQueryOptions query = m_options.query;
    query.cancel = &run->cancel; // the run outlives its workers
    for (int w = 0; w < workers; ++w) {
        run->threads.emplace_back([run, query, this] {
            run->askServers(query);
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

    for (const qint64 rowId : run->asked)
        m_lastAsked.insert(rowId, run->number);

    Result result;
    result.asked = int(run->asked.size());
    result.answered = int(run->answers.size());
    result.failed = run->failed;
    std::sort(run->answers.begin(), run->answers.end(),
              [](const auto& a, const auto& b) { return a.first.order < b.first.order; });
    QList<FaxStore::StatusChange> changes;
    changes.reserve(qsizetype(run->answers.size()));
    for (const auto& [job, status] : run->answers)
        changes.append({job.record.rowId, status});
    // The file is written on the store's worker; the poll ends when it is.
    m_storing = true;
    const QPointer<StatusPoll> self(this);
    const QList<qint64> stored = m_store.setStatuses(changes, [self](const QString& error) {
        if (self)
            self->stored(error);
    });
    qsizetype next = 0;
    for (const auto& [job, status] : run->answers) {
        if (next < stored.size() && stored[next] == job.record.rowId) {
            result.stored.append(
                Answer{job.record.rowId, job.record.correlation, job.record.recip, status});
            ++next;
        }
    }
    m_result = std::move(result);
    if (stored.isEmpty())
        this->stored(QString());
}

void StatusPoll::stored(const QString& writeError) {
    m_storing = false;
    Result result = std::exchange(m_result, Result{});
    if (!writeError.isEmpty()) {
        result.writeError = writeError;
        result.stored.clear();
        qCWarning(lcPoll) << "answers not stored, asked again at the next poll:" << writeError;
    }
    qCDebug(lcPoll) << "poll done:" << result.asked << "asked," << result.answered << "answered,"
                    << result.failed << "failed," << result.stored.size() << "stored";
    emit finished(result);
}
