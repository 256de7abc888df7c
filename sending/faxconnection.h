#pragma once
// One blocking connection to the fax server, plain TCP or TLS, with the
// protocol's time limits. Every wait is bounded: connecting (name resolution,
// TCP connect and TLS handshake), reading and writing.
//
// Not thread-safe: one thread uses a connection at a time. Errors are thrown
// as NetError (ConnectError while connecting) carrying a text for the user.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A failure of an open connection: closed by the peer, broken, a protocol
// limit exceeded.
class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connection could not be made: no host name, resolution, TCP connect,
// TLS set-up, handshake or certificate check failed, or the time ran out.
class ConnectError : public NetError {
public:
    using NetError::NetError;
};

struct ConnectionLimits {
    int connectMs = 3000;     // name resolution and TCP connect together
    int handshakeMs = 5000;   // TLS handshake, after the TCP connect
    int lineIdleMs = 5000;    // readLine gives an empty line after this long without a byte
    int writeStallMs = 30000; // a write that makes no progress this long is an error
    // When set (from any thread), every wait of the connection ends within
    // about 100 ms with NetError (ConnectError while connecting): a program
    // that quits does not wait for a silent server.
    const std::atomic<bool>* cancel = nullptr;
};

class FaxConnection {
public:
    FaxConnection();
    ~FaxConnection();
    FaxConnection(const FaxConnection&) = delete;
    FaxConnection& operator=(const FaxConnection&) = delete;

    // Connects to host:port, with TLS when tls is true (the handshake follows
    // the TCP connect at once; the server certificate is verified against the
    // system's roots and the files SSL_CERT_FILE and SSL_CERT_DIR name (on
    // POSIX also OpenSSL's default locations), and against the host name or
    // address). Throws ConnectError.
    void connect(const QString& host, std::uint16_t port, bool tls,
                 const ConnectionLimits& limits = {});
    bool isOpen() const;

    // Each unit is written whole before the call returns. Throws NetError.
    void writeLine(QStringView text);
    void writeInteger(std::int32_t value);
    void writeBlock(QByteArrayView data); // the size, then the bytes in 32768-byte chunks

    // Reads one line. Returns an empty line when no byte arrives for
    // lineIdleMs (bytes of an unfinished line stay buffered). Throws NetError
    // when the connection closes or breaks, or a line exceeds 16384 bytes.
    QString readLine();
    // Reads a 4-byte integer, waiting at most timeoutMs in all. Throws NetError
    // on silence, a short answer or a closed connection.
    std::int32_t readInteger(int timeoutMs);

    // Closes the connection (a TLS close notify is sent, not awaited).
    void close() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
