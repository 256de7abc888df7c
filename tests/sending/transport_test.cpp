// Wire units and the connection's limits, against scripted loopback peers.

#include "faxconnection.h"
#include "peers.h"
#include "statusquery.h"
#include "wire.h"

#include <QTimer>

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace peers;

TEST(Wire, LinesAndIntegers) {
    EXPECT_EQ(wire::encodeLine(u"START_NEW_VER6"), QByteArray("START_NEW_VER6\r\n"));
    EXPECT_EQ(wire::encodeLine(u""), QByteArray("\r\n"));
    EXPECT_EQ(wire::encodeLine(u"caf\u00e9 \u20ac\u007f"), QByteArray("caf? ?\x7f\r\n"));
    EXPECT_EQ(wire::decodeLine("READY\r"), QStringLiteral("READY"));
    EXPECT_EQ(wire::decodeLine("READY"), QStringLiteral("READY"));
    EXPECT_EQ(wire::decodeLine("a\r\rb\r"), QStringLiteral("a\r\rb"));
    EXPECT_EQ(wire::decodeLine("x\xc3\xa9y"), QStringLiteral("x\ufffd\ufffdy"));
    struct {
        std::int32_t value;
        const char* hex;
    } ints[] = {{3, "00000003"},
                {5000, "00001388"},
                {-1, "ffffffff"},
                {2147483647, "7fffffff"},
                {-2147483647 - 1, "80000000"},
                {1888, "00000760"}};
    for (const auto& c : ints) {
        EXPECT_EQ(wire::encodeInteger(c.value).toHex(), QByteArray(c.hex));
        EXPECT_EQ(wire::decodeInteger(QByteArray::fromHex(c.hex).constData()), c.value);
    }
}

TEST(FaxConnection, ReadLineForms) {
    ScriptedPeer peer(
        {sendBytes("one\r\ntwo\nth\xffree\r\n\r\nfour"), sleepMs(800), sendBytes("\r\n")});
    FaxConnection c;
    ConnectionLimits limits;
    limits.lineIdleMs = 200;
    c.connect(QStringLiteral("127.0.0.1"), peer.port(), false, limits);
    EXPECT_EQ(c.readLine(), QStringLiteral("one"));
    EXPECT_EQ(c.readLine(), QStringLiteral("two"));
    EXPECT_EQ(c.readLine(), QStringLiteral("th\ufffdree"));
    EXPECT_EQ(c.readLine(), QString());
    // "four" waits for its end longer than the limit: empty lines meanwhile,
    // and the bytes stay for the read that sees the end.
    int empties = 0;
    QString line;
    while (line.isEmpty() && empties < 20) {
        line = c.readLine();
        if (line.isEmpty())
            ++empties;
    }
    EXPECT_GE(empties, 1);
    EXPECT_EQ(line, QStringLiteral("four"));
    c.close();
    peer.received();
}

TEST(FaxConnection, SilenceGivesAnEmptyLineAfterFiveSeconds) {
    ScriptedPeer peer({sleepMs(6000)});
    FaxConnection c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port(), false); // the default limits
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.readLine(), QString());
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_GE(waited, 4900);
    EXPECT_LT(waited, 8000);
    c.close();
}

TEST(FaxConnection, ConnectFailures) {
    FaxConnection c;
    EXPECT_THROW(c.connect(QString(), 8090, false), ConnectError);
    EXPECT_THROW(c.connect(QStringLiteral("   "), 8090, true), ConnectError);
    EXPECT_THROW(c.connect(QStringLiteral("127.0.0.1"), freePort("127.0.0.1"), false),
                 ConnectError);
    EXPECT_THROW(c.connect(QStringLiteral("no-such-host.invalid"), 8090, false), ConnectError);
    EXPECT_FALSE(c.isOpen());
}

TEST(FaxConnection, ConnectTimesOutOnAFullBacklog) {
    // A listener that never accepts and whose queue is full drops further
    // connection requests, so the connect can only end by its time limit.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    FaxConnection c;
    ConnectionLimits limits;
    limits.connectMs = 500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c.connect(QStringLiteral("127.0.0.1"), ntohs(a.sin_port), false, limits),
                 ConnectError);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_GE(waited, 450);
    EXPECT_LT(waited, 2500);
    for (const int f : fillers)
        ::close(f);
    ::close(listener);
}

TEST(FaxConnection, TlsHandshakeWithAPlainPeerFails) {
    // A peer that answers the handshake with a text line and closes.
    ScriptedPeer peer({sendBytes("HELLO\r\n"), closeNow()});
    FaxConnection c;
    EXPECT_THROW(c.connect(QStringLiteral("127.0.0.1"), peer.port(), true), ConnectError);
    peer.received();
}

TEST(FaxConnection, SilentTlsPeerTimesOutTheHandshake) {
    ScriptedPeer peer({sleepMs(1500)});
    FaxConnection c;
    ConnectionLimits limits;
    limits.handshakeMs = 300;
    try {
        c.connect(QStringLiteral("127.0.0.1"), peer.port(), true, limits);
        FAIL() << "connected";
    } catch (const ConnectError& e) {
        EXPECT_STREQ(e.what(), "TLS handshake timed out");
    }
    peer.received();
}

TEST(StatusQuery, Answers) {
    const QString corr = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    const QByteArray request = "GET_STATUS\r\n00112233445566778899AABBCCDDEEFF\r\n";
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::optional<std::int32_t> answer;
    } cases[] = {
        {"answer", {waitFor(request), sendBytes(be32(7))}, 7},
        {"answer in two pieces",
         {waitFor(request), sendBytes(be32(1888).left(1)), sleepMs(100),
          sendBytes(be32(1888).mid(1))},
         1888},
        {"short answer", {waitFor(request), sendBytes(be32(7).left(3)), closeNow()}, std::nullopt},
        {"closed without answer", {waitFor(request), closeNow()}, std::nullopt},
        {"silence", {waitFor(request), sleepMs(800)}, std::nullopt},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        StatusQueryOptions options;
        options.tls = false;
        options.port = peer.port();
        options.answerMs = 400;
        if (c.answer) {
            EXPECT_EQ(queryFaxStatus(QStringLiteral("127.0.0.1"), corr, options), *c.answer);
        } else {
            EXPECT_THROW(queryFaxStatus(QStringLiteral("127.0.0.1"), corr, options), NetError);
        }
        EXPECT_TRUE(peer.received().startsWith(request));
    }
}

TEST(StatusQuery, InWorkerKeepsTheEventLoopRunning) {
    const QByteArray request = "GET_STATUS\r\n00112233445566778899AABBCCDDEEFF\r\n";
    ScriptedPeer peer({waitFor(request), sleepMs(300), sendBytes(be32(42))});
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    StatusQueryOptions options;
    options.tls = false;
    options.port = peer.port();
    EXPECT_EQ(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"),
                                     QStringLiteral("00112233445566778899AABBCCDDEEFF"), options),
              42);
    EXPECT_GE(ticks, 3); // the timer ran during the wait
    options.port = freePort("127.0.0.1");
    EXPECT_THROW(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"), QStringLiteral("X"), options),
                 ConnectError);
}
