#pragma once
// A loopback fax server for the status query that misbehaves for chosen
// faxes only: each connection reads "GET_STATUS" and the correlation, then
// does what the test set for that correlation (answer, stay silent, cut the
// answer, reset the connection, trickle the answer). Connections are served
// at once, each on its own thread; everything ends within 20 s.
#include "socket.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
        try {
            listener_ = platform::Socket::listenOnLoopback();
        } catch (const platform::SocketError&) {
            return;
        }
        port_ = listener_.localPort();
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~PollPeer() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& t : served_)
            t.join();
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
            try {
                auto c = std::make_shared<platform::Socket>(listener_.accept(50));
                if (c->isOpen())
                    served_.emplace_back([this, c] { serve(*c); });
            } catch (const platform::SocketError&) {
                return;
            }
        }
    }

    // Waits up to ms for the client to send something or close; false when
    // the time ran out or the test ends.
    bool waitReadable(platform::Socket& c, int ms) const {
        const auto until = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (!timeUp() && SteadyClock::now() < until) {
            try {
                if (c.waitReadable(20))
                    return true;
            } catch (const platform::SystemError&) {
                return true; // a broken connection reads as its end
            }
        }
        return false;
    }

    // Receives what has arrived: the count, 0 at the end or on a failure.
    static std::size_t receive(platform::Socket& c, char* buf, std::size_t size) {
        try {
            return c.receive(buf, size).value_or(0);
        } catch (const platform::SocketError&) {
            return 0;
        }
    }

    static bool send(platform::Socket& c, const char* data, std::size_t size) {
        try {
            return c.send(data, size).value_or(0) == size;
        } catch (const platform::SocketError&) {
            return false;
        }
    }

    void serve(platform::Socket& c) {
        QByteArray in;
        char buf[512];
        while (in.count('\n') < 2 && waitReadable(c, 20000)) {
            const std::size_t n = receive(c, buf, sizeof buf);
            if (n == 0)
                break;
            in.append(buf, static_cast<qsizetype>(n));
        }
        const QList<QByteArray> lines = in.split('\n');
        const QByteArray correlation = lines.size() > 1 ? lines[1].trimmed() : QByteArray();
        {
            std::lock_guard lock(mutex_);
            asked_ << QString::fromLatin1(correlation);
        }
        const Behaviour b = behaviours_.value(correlation, Behaviour{Act::Answer, defaultCode_});
        const auto u = static_cast<std::uint32_t>(b.code);
        const char code[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
        switch (b.act) {
        case Act::Answer:
            send(c, code, 4);
            break;
        case Act::Cut:
            send(c, code, 2);
            break;
        case Act::Reset:
            c.abort();
            return;
        case Act::Trickle:
            for (int i = 0; i < 4; ++i) {
                if (!send(c, code + i, 1) || waitReadable(c, 400))
                    break; // the client gave up (closed)
            }
            break;
        case Act::Silent:
            break;
        }
        // Holds the connection until the client closes it (or the test ends).
        if (b.act != Act::Reset && b.act != Act::Cut)
            while (waitReadable(c, 20000) && receive(c, buf, sizeof buf) > 0) {
            }
        c.close();
    }

    QHash<QByteArray, Behaviour> behaviours_;
    std::int32_t defaultCode_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    SteadyClock::time_point started_ = SteadyClock::now();
    std::thread acceptor_;
    std::vector<std::thread> served_; // touched by the acceptor, joined after it
    mutable std::mutex mutex_;
    QStringList asked_;
};

} // namespace pollpeer
