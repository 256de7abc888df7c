#include "logthread.h"

#include "ansicodec.h"
#include "fspath.h"
#include "inifile.h"
#include "logging.h"
#include "platform.h"
#include "settings.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QUdpSocket>
#include <QWaitCondition>

#include <thread>

namespace {

QMutex& stateMutex() {
    static QMutex m;
    return m;
}
QWaitCondition& threadsDone() {
    static QWaitCondition c;
    return c;
}
int& runningThreads() {
    static int n = 0;
    return n;
}
FaxLogDestination& overrideDestination() {
    static FaxLogDestination d{QString(), 0};
    return d;
}

// A counted field: length byte then the 8-bit text cut to capacity bytes.
void putCounted(QByteArray& record, int offset, int capacity, const QString& text) {
    const QByteArray bytes = toAnsiCut(text, capacity);
    record[offset] = char(bytes.size());
    std::copy(bytes.begin(), bytes.end(), record.begin() + offset + 1);
}

} // namespace

QByteArray buildFaxLogRecord(const QString& message, const QString& kind, bool isError,
                             const QString& program) {
    QByteArray record(kFaxLogRecordSize, '\0');
    putCounted(record, 0, 254, message);
    putCounted(record, 255, 6, kind);
    putCounted(record, 262, 32, program);
    const quint32 flag = isError ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        record[296 + i] = char((flag >> (8 * i)) & 0xFF);
    return record;
}

void setFaxLogDestination(const QString& host, quint16 port) {
    QMutexLocker lock(&stateMutex());
    overrideDestination() = FaxLogDestination{host, port};
}

FaxLogDestination faxLogDestination() {
    {
        QMutexLocker lock(&stateMutex());
        if (!overrideDestination().host.isEmpty())
            return overrideDestination();
    }
    const QString env = qEnvironmentVariable("FAXDESK_LOG_DESTINATION");
    if (!env.isEmpty()) {
        const qsizetype colon = env.lastIndexOf(u':');
        bool ok = false;
        const uint port = colon > 0 ? env.mid(colon + 1).toUInt(&ok) : 0;
        if (ok && port > 0 && port < 65536)
            return {env.left(colon), quint16(port)};
    }
    const IniDocument ini = IniDocument::load(programSettingsPath());
    const int port = ini.readInteger(u"LOG", u"Port", kDefaultLogPort);
    return {ini.readString(u"LOG", u"Address", QString::fromLatin1(kDefaultLogAddress)),
            quint16(port > 0 && port < 65536 ? port : kDefaultLogPort)};
}

TFaxLog::TFaxLog(const QString& kind, bool isError, const QString& text)
    : FMessage(text), FFileExtension(kind), FisError(isError), m_destination(faxLogDestination()) {
    {
        QMutexLocker lock(&stateMutex());
        ++runningThreads();
    }
    try {
        std::thread([this] {
            Execute();
            delete this;
            QMutexLocker lock(&stateMutex());
            --runningThreads();
            threadsDone().wakeAll();
        }).detach();
    } catch (const std::system_error& e) {
        qCWarning(lcConfig) << "log thread could not start:" << e.what();
        QMutexLocker lock(&stateMutex());
        --runningThreads();
        throw;
    }
}

void TFaxLog::Execute() {
    const QString program = fromFsPath(platform::executablePath().filename());
    const QByteArray record = buildFaxLogRecord(FMessage, FFileExtension, FisError, program);
    QUdpSocket socket;
    QHostAddress address(m_destination.host);
    if (address.isNull()) {
        qCWarning(lcConfig) << "log destination is not an address:" << m_destination.host;
        return;
    }
    if (socket.writeDatagram(record, address, m_destination.port) != record.size())
        qCInfo(lcConfig) << "log datagram not sent:" << socket.errorString();
}

void SendFaxLog(const QString& Kind, const QString& Text) {
    const bool web = Kind == QLatin1String(".web");
    try {
        new TFaxLog(web ? QStringLiteral(".web") : QStringLiteral(".err"), !web, Text);
    } catch (...) {
        // A log line that cannot be sent is dropped.
    }
}

bool waitForFaxLogThreads(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&stateMutex());
    while (runningThreads() > 0)
        if (!threadsDone().wait(&stateMutex(), deadline))
            return runningThreads() == 0;
    return true;
}
