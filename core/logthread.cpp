/*
 * Turns log calls into fixed-size datagrams and sends them from a background thread, so callers do
 * not wait for the network. SendFaxLog wraps the text in a TFaxLog, which settles its destination
 * at once, and posts it to one shared FaxLogSender, whose run takes lines out in order and calls
 * Execute on them. One mutex guards the sender's queue and flags, and one condition variable wakes
 * both the worker and the waiters. finishFaxLog belongs at the end, since later lines are refused.
 */
#include "logthread.h"

#include "ansicodec.h"
#include "fspath.h"
#include "inifile.h"
#include "logging.h"
#include "platform.h"
#include "settings.h"

#include <QHostAddress>
#include <QMutex>
#include <QUdpSocket>

#include <chrono>

namespace {

QMutex& stateMutex() {
    static QMutex m;
    return m;
}
FaxLogDestination& overrideDestination() {
    static FaxLogDestination d{QString(), 0};
    return d;
}

// A counted field: length byte then the 8-bit text cut to capacity bytes.
void putCounted(QByteArray& record, int offset, int capacity, const QString& text) {
    const QByteArray bytes = toAnsiCut(text, capacity);
    // The length must fit one byte, so no capacity may exceed 255; the largest in use is 254.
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
    // Shifting writes the lowest byte first on any processor: 1 becomes 01 00 00 00.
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
        // The lock is released before the environment and the settings file are read.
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
    // Read as an int so that the range is checked before narrowing: 70000 gives the default port,
    // where a bare cast would wrap to 4464.
    const int port = ini.readInteger(u"LOG", u"Port", kDefaultLogPort);
    return {ini.readString(u"LOG", u"Address", QString::fromLatin1(kDefaultLogAddress)),
            quint16(port > 0 && port < 65536 ? port : kDefaultLogPort)};
}

TFaxLog::TFaxLog(const QString& kind, bool isError, const QString& text)
    : FMessage(text), FFileExtension(kind), FisError(isError), m_destination(faxLogDestination()) {}

void TFaxLog::Execute() const {
    const QString program = fromFsPath(platform::executablePath().filename());
    const QByteArray record = buildFaxLogRecord(FMessage, FFileExtension, FisError, program);
    QUdpSocket socket;
    // Parses a numeric address only; a host name such as "localhost" leaves it null, so no name
    // lookup happens and the line is not sent.
    QHostAddress address(m_destination.host);
    if (address.isNull()) {
        qCWarning(lcConfig) << "log destination is not an address:" << m_destination.host;
        return;
    }
    if (socket.writeDatagram(record, address, m_destination.port) != record.size())
        qCInfo(lcConfig) << "log datagram not sent:" << socket.errorString();
}

// The thread member is declared last in the class, so the queue, mutex and flags exist before run
// starts using them.
FaxLogSender::FaxLogSender(qsizetype capacity, Send send)
    : m_capacity(capacity), m_send(std::move(send)), m_thread([this] { run(); }) {}

FaxLogSender::~FaxLogSender() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool FaxLogSender::post(TFaxLog line) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= size_t(m_capacity)) {
            ++m_dropped;
            return false;
        }
        m_queue.push_back(std::move(line));
    }
    m_changed.notify_all();
    return true;
}

bool FaxLogSender::waitUntilSent(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: run removes a line before sending it, so m_sending covers the
    // one still under way.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_ended || (m_queue.empty() && !m_sending); });
}

bool FaxLogSender::finish(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_ended; })) {
        // The worker drops what is left once its current send returns.
        m_dropped += m_queue.size();
        m_queue.clear();
        qCWarning(lcConfig) << "log lines still being sent at exit; not waiting longer";
        return false;
    }
    return true;
}

quint64 FaxLogSender::dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void FaxLogSender::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Stopping alone does not end the loop: lines already queued are sent first, unless finish
        // has cleared them after its time-out.
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            break; // stopping, and everything is sent
        TFaxLog line = std::move(m_queue.front());
        m_queue.pop_front();
        m_sending = true;
        // Sending without the lock lets post and the timed waits go on while a send is slow.
        lock.unlock();
        try {
            m_send(line);
        } catch (...) {
            // A line that cannot be sent is dropped; the next one is tried.
        }
        lock.lock();
        m_sending = false;
        m_changed.notify_all();
    }
    m_ended = true;
    m_changed.notify_all();
}

namespace {

// The program's sender: made by the first line and never destroyed, so a
// worker still stuck in a send at exit never touches a destroyed object.
FaxLogSender* programSender(bool create) {
    static std::mutex mutex;
    static FaxLogSender* sender = nullptr;
    // If the thread cannot start, the constructor throws and sender stays null, so the next log
    // line tries again.
    std::lock_guard lock(mutex);
    if (!sender && create)
        sender = new FaxLogSender();
    return sender;
}

} // namespace

void SendFaxLog(const QString& Kind, const QString& Text) {
    const bool web = Kind == QLatin1String(".web");
    try {
        if (!programSender(true)->post(
                TFaxLog(web ? QStringLiteral(".web") : QStringLiteral(".err"), !web, Text)))
            qCInfo(lcConfig) << "log line dropped:" << Text;
    } catch (...) {
        // A log line that cannot be sent is dropped.
    }
}

bool waitForFaxLogSent(int timeoutMs) {
    FaxLogSender* sender = programSender(false);
    return !sender || sender->waitUntilSent(timeoutMs);
}

bool finishFaxLog(int timeoutMs) {
    // Passing false starts no thread, so a program that never logged finishes at once.
    FaxLogSender* sender = programSender(false);
    return !sender || sender->finish(timeoutMs);
}
