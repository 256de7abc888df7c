#pragma once
// Log datagrams to the server's log collector: SendFaxLog queues one TFaxLog
// line, and one sender thread sends each line as a 300-byte FaxLogRecord over
// UDP, in the order the lines were handed over.
//
// FaxLogRecord layout (bytes):
//   0..254   message: length byte, then up to 254 bytes of 8-bit text
//   255..261 kind: length byte, then ".err" or ".web"
//   262..294 program: length byte, then up to 32 bytes of the executable's name
//   295      padding
//   296..299 error flag, 32-bit little-endian: 1 for an error line, else 0
// Bytes after a field's counted characters are zero.
//
// The destination is a setting: setFaxLogDestination, else the environment
// variable FAXDESK_LOG_DESTINATION ("host:port"), else the program settings
// file [LOG] "Address" and "Port", else 255.255.255.255 port 12345.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

inline constexpr int kFaxLogRecordSize = 300;
inline constexpr const char* kDefaultLogAddress = "255.255.255.255";
inline constexpr quint16 kDefaultLogPort = 12345;
// Lines waiting to be sent at the most; a line that does not fit is dropped.
inline constexpr qsizetype kFaxLogQueueCapacity = 256;
// How long an ending program waits for the lines still queued.
inline constexpr int kFaxLogExitWaitMs = 2000;

// Queues one log line and returns at once. A Kind of ".web" goes out as ".web"
// with the error flag 0; any other Kind as ".err" with the error flag 1. A line
// that finds the queue full, or comes after finishFaxLog, is dropped.
void SendFaxLog(const QString& Kind, const QString& Text);

// Builds the datagram.
QByteArray buildFaxLogRecord(const QString& message, const QString& kind, bool isError,
                             const QString& program);

// Overrides the destination (tests point it at 127.0.0.1). An empty host
// returns to the configured destination.
void setFaxLogDestination(const QString& host, quint16 port);
struct FaxLogDestination {
    QString host;
    quint16 port;
};
FaxLogDestination faxLogDestination();

// One log line. The destination is looked up when the line is made, on the
// caller's thread; Execute sends the record once through a new UDP socket.
class TFaxLog {
public:
    TFaxLog(const QString& kind, bool isError, const QString& text);

    QString FMessage;
    QString FFileExtension;
    bool FisError = false;

    void Execute() const;

private:
    FaxLogDestination m_destination;
};

// One worker thread that sends queued lines in order. Handing a line over
// never blocks: what does not fit in the queue is dropped and counted.
class FaxLogSender {
public:
    using Send = std::function<void(const TFaxLog&)>;
    // Starts the worker; throws std::system_error when no thread can start.
    explicit FaxLogSender(
        qsizetype capacity = kFaxLogQueueCapacity,
        Send send = [](const TFaxLog& line) { line.Execute(); });
    // Stops taking lines and waits for the worker without a bound (call
    // finish first where the wait must be bounded).
    ~FaxLogSender();
    FaxLogSender(const FaxLogSender&) = delete;
    FaxLogSender& operator=(const FaxLogSender&) = delete;

    // Queues a line; false when it was dropped (queue full, or finished).
    bool post(TFaxLog line);
    // Waits until every line handed over so far is sent; false on time-out.
    bool waitUntilSent(int timeoutMs);
    // Stops taking lines and waits until the queued ones are sent and the
    // worker has ended; false on time-out (the worker then ends on its own
    // once its current send returns, dropping what is left).
    bool finish(int timeoutMs);
    // Lines dropped so far.
    quint64 dropped() const;

private:
    void run();

    const qsizetype m_capacity;
    const Send m_send;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TFaxLog> m_queue;
    bool m_sending = false;
    bool m_stopping = false;
    bool m_ended = false;
    quint64 m_dropped = 0;
    std::thread m_thread;
};

// The program's sender (started by the first SendFaxLog): waits until every
// line queued so far is sent; true at once when none was ever queued.
bool waitForFaxLogSent(int timeoutMs);
// At exit: the program's sender takes no more lines and is given timeoutMs to
// send the queued ones. False on time-out: the program ends without them.
bool finishFaxLog(int timeoutMs);
