#include "peers.h"

#include "testutil.h"

#include <QRegularExpression>

#include <chrono>

namespace peers {

namespace {
using SteadyClock = std::chrono::steady_clock;

int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Listens on address:port (port 0: a free one); a closed socket when that fails.
platform::Socket listenOn(const char* address, std::uint16_t port) {
    const platform::Resolution r = platform::resolveAddress(address, port, true);
    if (r.addresses.empty())
        return {};
    try {
        return platform::Socket::listen(r.addresses.front());
    } catch (const platform::SocketError&) {
        return {};
    }
}
} // namespace

std::uint16_t freePort(const char* address) {
    return listenOn(address, 0).localPort();
}

QByteArray be32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    return QByteArray(b, 4);
}

QByteArray block(const QByteArray& data) {
    return be32(static_cast<std::int32_t>(data.size())) + data;
}

ScriptedPeer::ScriptedPeer(std::vector<Step> steps, const char* address, std::uint16_t port)
    : listener_(listenOn(address, port)), port_(listener_.localPort()) {
    thread_ = std::thread([this, s = std::move(steps)]() mutable { run(std::move(s)); });
}

ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable())
        thread_.join();
}

QByteArray ScriptedPeer::received() {
    if (thread_.joinable())
        thread_.join();
    return received_;
}

void ScriptedPeer::run(std::vector<Step> steps) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    if (!listener_.isOpen())
        return;
    platform::Socket peer;
    try {
        peer = listener_.accept(msLeft(deadline));
    } catch (const platform::SocketError&) {
        return;
    }
    if (!peer.isOpen())
        return;
    // Reads what arrives within waitMs: 1 data, 0 nothing yet, -1 closed or out of time.
    auto readSome = [&](int waitMs) {
        if (msLeft(deadline) == 0)
            return -1;
        try {
            if (!peer.waitReadable(std::min(waitMs, msLeft(deadline))))
                return 0;
            char buf[65536];
            const std::optional<std::size_t> n = peer.receive(buf, sizeof buf);
            if (!n)
                return 0;
            if (*n == 0)
                return -1;
            received_.append(buf, static_cast<qsizetype>(*n));
            return 1;
        } catch (const platform::SystemError&) {
            return -1;
        }
    };
    // Sends all of bytes, receiving meanwhile so the client is never blocked on
    // writing; false when the client has gone.
    auto sendAll = [&](const QByteArray& bytes) {
        qsizetype sent = 0;
        try {
            while (sent < bytes.size()) {
                const std::optional<std::size_t> n = peer.send(
                    bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent));
                if (n) {
                    sent += static_cast<qsizetype>(*n);
                    continue;
                }
                if (msLeft(deadline) == 0 || readSome(0) < 0)
                    return false;
                peer.waitWritable(std::min(10, msLeft(deadline)));
            }
        } catch (const platform::SystemError&) {
            return false;
        }
        return true;
    };
    qsizetype cursor = 0;
    bool open = true;
    for (const Step& step : steps) {
        if (!open)
            break;
        switch (step.kind) {
        case Step::WaitFor:
            for (;;) {
                const qsizetype at = received_.indexOf(step.bytes, cursor);
                if (at >= 0) {
                    cursor = at + step.bytes.size();
                    break;
                }
                if (readSome(msLeft(deadline)) < 0) {
                    open = false;
                    break;
                }
            }
            break;
        case Step::Send:
            open = sendAll(step.bytes);
            break;
        case Step::Pause: {
            // Keep receiving while silent, so the client is never blocked on
            // writing; a client that closes ends the script.
            const auto until = SteadyClock::now() + std::chrono::milliseconds(step.ms);
            while (open && msLeft(until) > 0)
                if (readSome(msLeft(until)) < 0)
                    open = false;
            break;
        }
        case Step::Silence:
            while (readSome(msLeft(deadline)) >= 0) {
            }
            open = false;
            break;
        case Step::WaitUntil:
            while (open && !step.flag->load())
                if (readSome(10) < 0)
                    open = false;
            break;
        case Step::Close:
            open = false;
            break;
        }
    }
    while (open && readSome(msLeft(deadline)) >= 0) {
    }
}

RefServer::RefServer(const QString& stateDir, const QStringList& options) {
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(testutil::sourceDir() + QStringLiteral("/tools/refserver/start.sh"),
                QStringList{stateDir} + options);
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    static const QRegularExpression listening(QStringLiteral("plain=(\\w+) tls=(\\w+)"));
    while (msLeft(deadline) > 0) {
        if (!proc_.waitForReadyRead(std::min(500, msLeft(deadline)))) {
            if (proc_.state() == QProcess::NotRunning)
                break;
            continue;
        }
        output_ += QString::fromUtf8(proc_.readAll());
        const auto m = listening.match(output_);
        if (m.hasMatch()) {
            plain_ = static_cast<std::uint16_t>(m.captured(1).toUInt());
            tls_ = static_cast<std::uint16_t>(m.captured(2).toUInt());
            return;
        }
    }
    output_ += QString::fromUtf8(proc_.readAll());
}

QString RefServer::collectOutput(int waitMs) {
    proc_.waitForReadyRead(waitMs);
    output_ += QString::fromUtf8(proc_.readAll());
    return output_;
}

RefServer::~RefServer() {
    if (proc_.state() != QProcess::NotRunning) {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }
}

} // namespace peers
