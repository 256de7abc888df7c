#pragma once
// A loopback fax server for the status query that misbehaves for chosen
// faxes only: each connection reads "GET_STATUS" and the correlation, then
// does what the test set for that correlation (answer, stay silent, cut the
// answer, reset the connection, trickle the answer). Connections are served
// at once, each on its own thread; everything ends within 20 s.
#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace pollpeer {

enum class Act {
    Answer,  // the code, whole
    Silent,  // nothing, until the client gives up
    Cut,     // two bytes of the code, then the connection closes
    Reset,   // the connection is reset
    Trickle, // the code one byte every 400 ms
};

struct Behaviour {
    Act act = Act::Answer;
    std::int32_t code = 7;
};

class PollPeer {
public:
    // Correlations not in the map are answered with defaultCode.
    explicit PollPeer(QHash<QByteArray, Behaviour> behaviours, std::int32_t defaultCode = 7)
        : behaviours_(std::move(behaviours)), defaultCode_(defaultCode) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~PollPeer() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& t : served_)
            t.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // The correlations asked, in the order their requests were read.
    QStringList asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    using SteadyClock = std::chrono::steady_clock;

    bool timeUp() const {
        return stop_ || SteadyClock::now() - started_ > std::chrono::seconds(20);
    }

    void acceptLoop() {
        while (!timeUp()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                served_.emplace_back([this, c] { serve(c); });
        }
    }

    // Waits up to ms for the client to send something or close; false when
    // the time ran out or the test ends.
    bool waitReadable(int fd, int ms) const {
        const auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (!timeUp() && SteadyClock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void serve(int c) {
        QByteArray in;
        char buf[512];
        while (in.count('\n') < 2 && waitReadable(c, 20000)) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, n);
        }
        const QList<QByteArray> lines = in.split('\n');
        const QByteArray correlation = lines.size() > 1 ? lines[1].trimmed() : QByteArray();
        {
            std::lock_guard lock(mutex_);
            asked_ << QString::fromLatin1(correlation);
        }
        const Behaviour b = behaviours_.value(correlation, Behaviour{Act::Answer, defaultCode_});
        const std::uint32_t v = htonl(static_cast<std::uint32_t>(b.code));
        const auto* code = reinterpret_cast<const char*>(&v);
        switch (b.act) {
        case Act::Answer:
            ::send(c, code, 4, MSG_NOSIGNAL);
            break;
        case Act::Cut:
            ::send(c, code, 2, MSG_NOSIGNAL);
            break;
        case Act::Reset: {
            const linger hard{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            break;
        }
        case Act::Trickle:
            for (int i = 0; i < 4; ++i) {
                if (::send(c, code + i, 1, MSG_NOSIGNAL) != 1 || waitReadable(c, 400))
                    break; // the client gave up (closed)
            }
            break;
        case Act::Silent:
            break;
        }
        // Holds the connection until the client closes it (or the test ends).
        if (b.act != Act::Reset && b.act != Act::Cut)
            while (waitReadable(c, 20000) && ::recv(c, buf, sizeof buf, 0) > 0) {
            }
        ::close(c);
    }

    QHash<QByteArray, Behaviour> behaviours_;
    std::int32_t defaultCode_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    SteadyClock::time_point started_ = SteadyClock::now();
    std::thread acceptor_;
    std::vector<std::thread> served_; // touched by the acceptor, joined after it
    mutable std::mutex mutex_;
    QStringList asked_;
};

} // namespace pollpeer
