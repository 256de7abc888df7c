// The socket layer against a peer on 127.0.0.1 hosted by the test itself. One
// source for both builds: run natively on POSIX and, cross-compiled, under Wine
// for the Winsock implementation. Everything is non-blocking, so client and
// peer live in one thread; every wait is bounded.

#include "socket.h"
#include "winharness.h"

#include <cstring>
#include <string>

using platform::Socket;
using platform::SocketError;

namespace {

constexpr int kWaitMs = 10000;

// Sends all of text, waiting for room when the buffer is full.
bool sendAll(Socket& socket, const std::string& text) {
    std::size_t sent = 0;
    for (int round = 0; round < 1000 && sent < text.size(); ++round) {
        const auto n = socket.send(text.data() + sent, text.size() - sent);
        if (n)
            sent += *n;
        else if (!socket.waitWritable(kWaitMs))
            return false;
    }
    return sent == text.size();
}

// Receives exactly size bytes (less when the peer closes or falls silent).
std::string receiveExactly(Socket& socket, std::size_t size) {
    std::string got;
    char buffer[256];
    for (int round = 0; round < 1000 && got.size() < size; ++round) {
        const auto n = socket.receive(buffer, std::min(sizeof buffer, size - got.size()));
        if (n && *n == 0)
            break;
        if (n)
            got.append(buffer, *n);
        else if (!socket.waitReadable(kWaitMs))
            break;
    }
    return got;
}

struct Pair {
    Socket listener;
    Socket client;
    Socket peer;
};

// A connected client and its accepted peer.
Pair connectedPair() {
    Pair pair;
    pair.listener = Socket::listenOnLoopback();
    pair.client = Socket::connect(platform::loopbackAddress(pair.listener.localPort()), kWaitMs);
    pair.peer = pair.listener.accept(kWaitMs);
    return pair;
}

// A loopback port with nothing listening on it.
std::uint16_t closedPort() {
    Socket listener = Socket::listenOnLoopback();
    const std::uint16_t port = listener.localPort();
    listener.close();
    return port;
}

int kindCode(SocketError::Kind kind) {
    return static_cast<int>(kind);
}

} // namespace

WIN_TEST(ConnectSendAndReceive) {
    Pair pair = connectedPair();
    REQUIRE(pair.client.isOpen());
    REQUIRE(pair.peer.isOpen());
    CHECK(pair.listener.localPort() != 0);
    CHECK_EQ(pair.client.localPort() != 0, true);
    pair.client.setNoDelay();

    CHECK(sendAll(pair.client, "HELLO\r\n"));
    CHECK_EQ(receiveExactly(pair.peer, 7), std::string("HELLO\r\n"));

    // More than one system buffer holds, both ways.
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 256);
    std::string received;
    std::size_t sent = 0;
    char buffer[65536];
    for (int round = 0; round < 100000 && received.size() < big.size(); ++round) {
        if (sent < big.size())
            if (const auto n = pair.peer.send(big.data() + sent, big.size() - sent))
                sent += *n;
        const auto n = pair.client.receive(buffer, sizeof buffer);
        if (n && *n > 0)
            received.append(buffer, *n);
        else if (!n && !pair.client.waitReadable(kWaitMs))
            break;
    }
    CHECK_EQ(received.size(), big.size());
    CHECK(received == big);

    // An orderly close reads as an end of stream.
    pair.peer.close();
    CHECK(pair.client.waitReadable(kWaitMs));
    const auto end = pair.client.receive(buffer, sizeof buffer);
    REQUIRE(end.has_value());
    CHECK_EQ(*end, std::size_t{0});
}

WIN_TEST(SilentPeerTimesOut) {
    Pair pair = connectedPair();
    REQUIRE(pair.peer.isOpen());
    char buffer[16];
    CHECK(!pair.client.receive(buffer, sizeof buffer).has_value());
    CHECK(!pair.client.waitReadable(200));
    CHECK(!pair.client.receive(buffer, sizeof buffer).has_value());
    // Nothing is queued to the peer either; it can write.
    CHECK(pair.client.waitWritable(kWaitMs));
}

WIN_TEST(RefusedConnectIsAnError) {
    const std::uint16_t port = closedPort();
    bool thrown = false;
    try {
        Socket::connect(platform::loopbackAddress(port), kWaitMs);
    } catch (const SocketError& e) {
        thrown = true;
        CHECK_EQ(kindCode(e.kind()), kindCode(SocketError::Kind::Refused));
        CHECK(std::strlen(e.what()) > 0);
    }
    CHECK(thrown);
}

WIN_TEST(SendToAGonePeerFails) {
    Pair pair = connectedPair();
    REQUIRE(pair.peer.isOpen());
    pair.peer.close();
    pair.listener.close();
    // The first writes may still be taken; the peer's reset ends them.
    const std::string chunk(4096, 'x');
    bool failed = false;
    for (int round = 0; round < 500 && !failed; ++round) {
        try {
            if (!pair.client.send(chunk.data(), chunk.size()))
                pair.client.waitWritable(50);
            else
                pair.client.waitReadable(50);
        } catch (const SocketError& e) {
            failed = true;
            CHECK_EQ(kindCode(e.kind()), kindCode(SocketError::Kind::ConnectionLost));
        }
    }
    CHECK(failed);
}

WIN_TEST(AcceptTimesOutAndCloseIsFinal) {
    Socket listener = Socket::listenOnLoopback();
    Socket none = listener.accept(100);
    CHECK(!none.isOpen());
    CHECK_EQ(none.nativeHandle(), std::intptr_t{-1});

    Socket moved = std::move(listener);
    CHECK(moved.isOpen());
    CHECK(!listener.isOpen()); // NOLINT(bugprone-use-after-move): the moved-from state is checked
    moved.discardReceived();
    moved.close();
    moved.close();
    CHECK(!moved.isOpen());
}

WIN_TEST(AddressLiteralsAndResolution) {
    struct Case {
        const char* host;
        bool literal;
    };
    const Case cases[] = {
        {"127.0.0.1", true}, {"::1", true},        {"fe80::1", true}, {"fax.example", false},
        {"127.1", false},    {"1.2.3.4.5", false}, {"", false},
    };
    for (const Case& c : cases) {
        if (platform::isAddressLiteral(c.host) != c.literal)
            winharness::fail(__FILE__, __LINE__, std::string("isAddressLiteral: ") + c.host);
    }

    const platform::Resolution loopback = platform::resolveAddress("127.0.0.1", 4321, true);
    REQUIRE(loopback.addresses.size() == 1u);
    CHECK(loopback.error.empty());
    // The resolved address is one a socket connects to.
    Socket listener = Socket::listenOnLoopback();
    const platform::Resolution own =
        platform::resolveAddress("127.0.0.1", listener.localPort(), true);
    REQUIRE(own.addresses.size() == 1u);
    Socket client = Socket::connect(own.addresses.front(), kWaitMs);
    CHECK(client.isOpen());
    CHECK(listener.accept(kWaitMs).isOpen());

    // Only literals when asked: a name is refused at once, with a reason.
    const platform::Resolution name = platform::resolveAddress("fax.example", 80, true);
    CHECK(name.addresses.empty());
    CHECK(!name.error.empty());
}

int main(int argc, char** argv) {
    std::vector<std::string> selected(argv + 1, argv + argc);
    return winharness::runTests(selected);
}
