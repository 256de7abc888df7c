/*
 * Makes one blocking request on a connection of its own: connect, write two lines, read one
 * integer, close. An exception from any step goes straight to the caller, and no status is
 * returned.
 */
#include "statusquery.h"

#include "logging.h"
#include "workerwait.h"

#include <QCoreApplication>
#include <QThread>

#include <stdexcept>

std::int32_t queryFaxStatus(const QString& host, const QString& correlation,
                            const StatusQueryOptions& options) {
    // Blocking the main thread would freeze every window for seconds.
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread())
        throw std::logic_error("queryFaxStatus blocks: call it on a worker thread");
    FaxConnection conn;
    ConnectionLimits limits;
    limits.connectMs = options.connectMs;
    // answerMs is used twice, as the handshake limit here and as the wait in readInteger below, so
    // raising it lengthens both.
    limits.handshakeMs = options.answerMs;
    limits.cancel = options.cancel;
    conn.connect(host, options.port ? options.port : faxServerPort(options.tls), options.tls,
                 limits);
    conn.writeLine(u"GET_STATUS");
    conn.writeLine(correlation);
    const std::int32_t status = conn.readInteger(options.answerMs);
    conn.close();
    qCDebug(lcPoll) << "status of" << correlation << "at" << host << "is" << status;
    return status;
}
