#pragma once
// The status poll, free of widgets: asks the fax server about every pending
// record (status 1888) and stores the answers.
//
// The queries run on worker threads, so the main thread never waits on the
// network. Records are grouped by their server; up to maxParallelServers
// servers are asked at once, each one's records in turn, one connection per
// record:
//  - a failure to connect (no connection, refused, TLS set-up or handshake)
//    leaves that server's other records for the next poll: the server is down
//    and asking again would only wait once more;
//  - a failure after the connection was made (silence past the bound, a short
//    or cut answer, a reset) ends the work on that record only; the server's
//    next record is asked.
// A poll also stops starting queries once deadlineMs has passed. So that a few
// broken records cannot keep the others waiting poll after poll, records are
// asked least recently asked first (oldest first among equals): a record that
// failed or was asked goes behind those that were not reached last time.
//
// All answers of a poll are stored in one rewrite of the record file when the
// poll ends, each in the record that was asked (by its row id): an answer for a
// record deleted meanwhile is dropped. An answer of 1888 is stored too. The
// rewrite runs on the store's writer thread; the poll runs until it is made and
// then reports finished(). When the file cannot be written nothing is stored
// and the records stay pending, to be asked again at the next poll.
//
// Destroying the poll cancels the queries in flight (each ends within about
// 100 ms), so a program that quits does not wait for a silent server.

#include "faxstore.h"
#include "statusquery.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class StatusPoll : public QObject {
    Q_OBJECT
public:
    struct Options {
        StatusQueryOptions query;   // transport, port, connect and answer bounds
        int maxParallelServers = 4; // servers asked at the same time
        int deadlineMs = 45000;     // no query starts after this (the rest wait a poll)
    };

    // One answer that was stored.
    struct Answer {
        qint64 rowId = 0;
        QString correlation;
        QString recip;
        qint32 status = 0;
    };

    struct Result {
        int asked = 0;        // queries started
        int answered = 0;     // queries that got an answer
        int failed = 0;       // queries that got no answer (connect failures included)
        QList<Answer> stored; // answers stored, in submission order (1888 included)
        QString writeError;   // the record file could not be written: nothing stored
    };

    explicit StatusPoll(FaxStore& store, QObject* parent = nullptr);
    // Cancels the queries in flight and waits for their workers (about 100 ms).
    ~StatusPoll() override;

    void setOptions(const Options& options) { m_options = options; }
    const Options& options() const { return m_options; }

    // True when the table is open and some record is pending.
    static bool hasPendingFax(const FaxStore& store);

    // Starts a poll of every pending record with a server address. Returns
    // false, doing nothing, when a poll is running already, the table is closed
    // or nothing is pending; otherwise finished() follows on this thread.
    bool start();
    // From start() until finished(), the answers' write included.
    bool isRunning() const { return m_run != nullptr || m_storing; }
    // Ends the running poll soon: no further query starts and those in flight
    // end within about 100 ms; finished() follows with what was answered.
    void cancel();

signals:
    void finished(const StatusPoll::Result& result);

private:
    struct Run;
    void complete();
    // The answers' write was made (an empty error) or failed.
    void stored(const QString& writeError);

    FaxStore& m_store;
    Options m_options;
    std::shared_ptr<Run> m_run;
    // The number of the poll that last asked each pending record (by row id),
    // for the least-recently-asked order; polls are counted from 1.
    QHash<qint64, quint64> m_lastAsked;
    quint64 m_polls = 0;
    bool m_storing = false; // the answers' write is being made
    Result m_result;        // what finished() will report
};
