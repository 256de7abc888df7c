#pragma once
// One-shot log datagrams to the server's log collector: SendFaxLog starts a
// TFaxLog thread that sends one 300-byte FaxLogRecord over UDP and ends.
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

inline constexpr int kFaxLogRecordSize = 300;
inline constexpr const char* kDefaultLogAddress = "255.255.255.255";
inline constexpr quint16 kDefaultLogPort = 12345;

// Sends one log line. A Kind of ".web" goes out as ".web" with the error flag
// 0; any other Kind as ".err" with the error flag 1. Returns at once.
void SendFaxLog(const QString& Kind, const QString& Text);

// Builds the datagram.
QByteArray buildFaxLogRecord(const QString& message, const QString& kind, bool isError, const QString& program);

// Overrides the destination (tests point it at 127.0.0.1). An empty host
// returns to the configured destination.
void setFaxLogDestination(const QString& host, quint16 port);
struct FaxLogDestination {
    QString host;
    quint16 port;
};
FaxLogDestination faxLogDestination();

// The sending thread. Created only by SendFaxLog: its constructor starts the
// thread at once, and the object deletes itself when the datagram is sent.
class TFaxLog {
public:
    TFaxLog(const QString& kind, bool isError, const QString& text);

    QString FMessage;
    QString FFileExtension;
    bool FisError = false;

private:
    ~TFaxLog() = default;
    void Execute();
    FaxLogDestination m_destination;
};

// Waits (bounded) until every log thread started so far has finished; for
// orderly shutdown and tests. Returns false on time-out.
bool waitForFaxLogThreads(int timeoutMs);
