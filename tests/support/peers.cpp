#include "peers.h"

#include "testutil.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

namespace {
using SteadyClock = std::chrono::steady_clock;

int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int listenOn(const char* address, std::uint16_t port, std::uint16_t& bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return fd;
}
} // namespace

std::uint16_t freePort(const char* address) {
    std::uint16_t port = 0;
    const int fd = listenOn(address, 0, port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

QByteArray be32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    return QByteArray(b, 4);
}

QByteArray block(const QByteArray& data) {
    return be32(static_cast<std::int32_t>(data.size())) + data;
}

ScriptedPeer::ScriptedPeer(std::vector<Step> steps, const char* address, std::uint16_t port) {
    listenFd_ = listenOn(address, port, port_);
    thread_ = std::thread([this, s = std::move(steps)]() mutable { run(std::move(s)); });
}

ScriptedPeer::~ScriptedPeer() {
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

QByteArray ScriptedPeer::received() {
    if (thread_.joinable())
        thread_.join();
    return received_;
}

void ScriptedPeer::run(std::vector<Step> steps) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    if (listenFd_ < 0)
        return;
    pollfd lp{listenFd_, POLLIN, 0};
    if (::poll(&lp, 1, msLeft(deadline)) <= 0)
        return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Reads what arrives within waitMs: 1 data, 0 nothing yet, -1 closed or out of time.
    auto readSome = [&](int waitMs) {
        pollfd p{fd, POLLIN, 0};
        if (msLeft(deadline) == 0)
            return -1;
        if (::poll(&p, 1, std::min(waitMs, msLeft(deadline))) <= 0)
            return 0;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return -1;
        received_.append(buf, static_cast<qsizetype>(n));
        return 1;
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
            ::send(fd, step.bytes.constData(), static_cast<size_t>(step.bytes.size()),
                   MSG_NOSIGNAL);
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
    ::close(fd);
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
