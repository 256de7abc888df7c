#pragma once
// Test peers of the protocol client: a scripted loopback server that plays one
// connection step by step and records every byte the client sends, and the
// reference fax server run as a child process. Every wait is bounded.

#include "socket.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace peers {

struct Step {
    enum Kind { WaitFor, Send, Pause, Silence, WaitUntil, Close };
    Kind kind;
    QByteArray bytes;
    int ms = 0;
    const std::atomic<bool>* flag = nullptr;
};
inline Step waitFor(QByteArray b) {
    return {Step::WaitFor, std::move(b)};
}
inline Step sendBytes(QByteArray b) {
    return {Step::Send, std::move(b)};
}
// Holds back the next bytes for a moment, so that what comes before and after
// reach the client as separate pieces. Never a wait for the client: a test's
// outcome must not depend on how long it is.
inline Step pauseMs(int ms) {
    return {Step::Pause, {}, ms};
}
// Says nothing more, receiving until the client closes (a silent server).
inline Step silence() {
    return {Step::Silence, {}};
}
// Receives until the test sets the flag (an event the test controls).
inline Step waitUntil(const std::atomic<bool>& flag) {
    return {Step::WaitUntil, {}, 0, &flag};
}
inline Step closeNow() {
    return {Step::Close, {}};
}

// Accepts one connection on address:port (port 0: any free port) and runs the
// steps; after the last step it reads until the client closes. Gives up after
// 20 s in all.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<Step> steps, const char* address = "127.0.0.1",
                          std::uint16_t port = 0);
    ~ScriptedPeer();
    std::uint16_t port() const { return port_; }
    // Waits for the script to end and returns everything received.
    QByteArray received();

private:
    void run(std::vector<Step> steps);
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    QByteArray received_;
    std::thread thread_;
};

// A TCP port that was free on the address a moment ago.
std::uint16_t freePort(const char* address);

// The bytes of a 4-byte big-endian integer and of a sized block.
QByteArray be32(std::int32_t v);
QByteArray block(const QByteArray& data);

// The reference fax server as a child process.
class RefServer {
public:
    // Starts tools/refserver/start.sh with the state folder and options; waits
    // (at most 20 s) until it listens.
    RefServer(const QString& stateDir, const QStringList& options);
    ~RefServer();
    bool ok() const { return plain_ != 0 || tls_ != 0; }
    std::uint16_t plainPort() const { return plain_; }
    std::uint16_t tlsPort() const { return tls_; }
    QString output() const { return output_; }
    // Waits up to waitMs for more output and returns all output so far.
    QString collectOutput(int waitMs);

private:
    // Reads the server's lines into output_ until `done` holds or waitMs
    // pass; true when it held.
    bool readUntil(const std::function<bool()>& done, int waitMs);

    QProcess proc_;
    // A Windows test under Wine: the server writes its lines to logFile_ and
    // runs while runFile_ exists (see the constructor).
    std::unique_ptr<QTemporaryDir> files_;
    QString logFile_;
    QString runFile_;
    std::uint16_t plain_ = 0;
    std::uint16_t tls_ = 0;
    QString output_;
};

} // namespace peers
