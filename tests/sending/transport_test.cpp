// Wire units and the connection's limits, against scripted loopback peers.

#include "faxconnection.h"
#include "peers.h"
#include "statusquery.h"
#include "statusquerytest.h"
#include "wire.h"

#include <QTimer>

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace peers;

TEST(Wire, LinesAndIntegers) {
    EXPECT_EQ(wire::encodeLine(u"START_NEW_VER6"), QByteArray("START_NEW_VER6\r\n"));
    EXPECT_EQ(wire::encodeLine(u""), QByteArray("\r\n"));
    // Characters beyond 7F become one question mark each, while 7F itself passes unchanged.
    // Encoding never fails on such text, but it cannot be turned back.
    EXPECT_EQ(wire::encodeLine(u"caf\u00e9 \u20ac\u007f"), QByteArray("caf? ?\x7f\r\n"));
    EXPECT_EQ(wire::decodeLine("READY\r"), QStringLiteral("READY"));
    EXPECT_EQ(wire::decodeLine("READY"), QStringLiteral("READY"));
    // Just one CR at the end is taken as part of the line ending; those inside the text stay.
    EXPECT_EQ(wire::decodeLine("a\r\rb\r"), QStringLiteral("a\r\rb"));
    // The two bytes are the UTF-8 form of one letter, but each byte above 7F becomes a replacement
    // character of its own, so the result has four characters.
    EXPECT_EQ(wire::decodeLine("x\xc3\xa9y"), QStringLiteral("x\ufffd\ufffdy"));
    // Integers travel as four bytes, highest first, in two's complement: 5000 is 1388 in hex and
    // goes out as 00 00 13 88. The smallest value is written as a subtraction because 2147483648
    // does not fit an int literal.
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
    // The end of "four" comes only when the client asks for it, after a read
    // that found the line unfinished.
    ScriptedPeer peer(
        {sendBytes("one\r\ntwo\nth\xffree\r\n\r\nfour"), waitFor("go\r\n"), sendBytes("\r\n")});
    FaxConnection c;
    ConnectionLimits limits;
    // The read of the unfinished "four" has to run into this limit, so it is kept short.
    limits.lineIdleMs = 200;
    c.connect(QStringLiteral("127.0.0.1"), peer.port(), false, limits);
    // The first four reads cover a CR LF ending, a bare LF, a byte that is not ASCII and a line
    // that is truly empty.
    EXPECT_EQ(c.readLine(), QStringLiteral("one"));
    EXPECT_EQ(c.readLine(), QStringLiteral("two"));
    EXPECT_EQ(c.readLine(), QStringLiteral("th\ufffdree"));
    EXPECT_EQ(c.readLine(), QString());
    // "four" without its end: an empty line, and the bytes stay for the read
    // that sees the end.
    EXPECT_EQ(c.readLine(), QString());
    // This releases the peer's last step, the line ending that completes "four".
    c.writeLine(u"go");
    QString line;
    // An empty result can mean silence or an empty line, so the loop just asks again. Fifty reads
    // of 200 ms each bound the wait at about ten seconds.
    for (int i = 0; i < 50 && line.isEmpty(); ++i) // empty lines until the end arrives
        line = c.readLine();
    EXPECT_EQ(line, QStringLiteral("four"));
    c.close();
    peer.received();
}

TEST(FaxConnection, SilenceGivesAnEmptyLineAndALateLineIsStillRead) {
    EXPECT_EQ(ConnectionLimits{}.lineIdleMs, 5000); // the protocol's limit
    // Silence: an empty line once the limit has passed.
    {
        ScriptedPeer peer({silence()});
        FaxConnection c;
        ConnectionLimits limits;
        // Shortened from the default so that the silent case ends quickly.
        limits.lineIdleMs = 100;
        c.connect(QStringLiteral("127.0.0.1"), peer.port(), false, limits);
        EXPECT_EQ(c.readLine(), QString());
        c.close();
    }
    // A line that comes while the read waits is the read's answer.
    {
        ScriptedPeer peer({waitFor("ask\r\n"), sendBytes("answer\r\n")});
        FaxConnection c;
        c.connect(QStringLiteral("127.0.0.1"), peer.port(), false); // the default limits
        // The peer answers only after it has received this line, so the answer is a reply to the
        // request and not something sent ahead.
        c.writeLine(u"ask");
        EXPECT_EQ(c.readLine(), QStringLiteral("answer"));
        c.close();
    }
}

TEST(FaxConnection, ConnectFailures) {
    FaxConnection c;
    // An empty host, a host of blanks and a port nobody listens on all end in the same error type,
    // with or without TLS, so a caller needs one handler for them.
    EXPECT_THROW(c.connect(QString(), 8090, false), ConnectError);
    EXPECT_THROW(c.connect(QStringLiteral("   "), 8090, true), ConnectError);
    EXPECT_THROW(c.connect(QStringLiteral("127.0.0.1"), freePort("127.0.0.1"), false),
                 ConnectError);
    // The one object went through three failed connects and must not be left half open by any of
    // them.
    EXPECT_FALSE(c.isOpen());
}

TEST(FaxConnection, ConnectTimesOutOnAFullBacklog) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses a connection to a full backlog at once, so no connect "
                    "waits there for its time limit";
#else
    // A listener that never accepts and whose queue is full drops further
    // connection requests, so the connect can only end by its time limit.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one. getsockname then reads it back into the same
    // structure for the fillers and the client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    // Four attempts are more than a backlog of zero can queue. The sockets are non-blocking, so
    // the attempts that get no answer do not hold up the test.
    for (int i = 0; i < 4; ++i) {
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    FaxConnection c;
    ConnectionLimits limits;
    limits.connectMs = 500;
    try {
        c.connect(QStringLiteral("127.0.0.1"), ntohs(a.sin_port), false, limits);
        // Unlike FAIL, this does not return from the test, so the sockets below are still closed.
        ADD_FAILURE() << "connected";
    } catch (const ConnectError& e) {
        // The text tells a connect that ran into its limit from one that was refused, since both
        // throw ConnectError.
        EXPECT_THAT(e.what(), testing::HasSubstr("timed out"));
    }
    for (const int f : fillers)
        ::close(f);
    ::close(listener);
#endif
}

TEST(FaxConnection, TlsHandshakeWithAPlainPeerFails) {
    // A peer that answers the handshake with a text line and closes.
    ScriptedPeer peer({sendBytes("HELLO\r\n"), closeNow()});
    FaxConnection c;
    // The TCP connection itself succeeds. The reply is no TLS record, so the handshake fails, and
    // connect() reports that as its own failure.
    EXPECT_THROW(c.connect(QStringLiteral("127.0.0.1"), peer.port(), true), ConnectError);
    peer.received();
}

TEST(FaxConnection, SilentTlsPeerTimesOutTheHandshake) {
    ScriptedPeer peer({silence()});
    FaxConnection c;
    ConnectionLimits limits;
    // The peer accepts and then says nothing, so the connect limit is already met and only this
    // one can end the wait.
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
    // The request is two lines, the command and the correlation, each ended by CR LF.
    const QByteArray request = "GET_STATUS\r\n00112233445566778899AABBCCDDEEFF\r\n";
    struct Case {
        const char* name;
        std::vector<Step> script;
        // No value means that the query must throw a NetError.
        std::optional<std::int32_t> answer;
    } cases[] = {
        {"answer", {waitFor(request), sendBytes(be32(7))}, 7},
        {"answer in two pieces",
         {waitFor(request), sendBytes(be32(1888).left(1)), pauseMs(100),
          sendBytes(be32(1888).mid(1))},
         1888},
        {"short answer", {waitFor(request), sendBytes(be32(7).left(3)), closeNow()}, std::nullopt},
        {"closed without answer", {waitFor(request), closeNow()}, std::nullopt},
        {"silence", {waitFor(request), silence()}, std::nullopt},
    };
    // 1888 is 00 00 07 60 on the wire. In the split case the first byte comes alone and the other
    // three 100 ms later, and the query has to join them. In the short case three zero bytes
    // arrive before the close, which must count as an error and not as status 0.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        StatusQueryOptions options;
        options.tls = false;
        options.port = peer.port();
        // Long enough for the 100 ms pause between the two pieces, and short enough that the
        // silent case ends soon.
        options.answerMs = 400;
        if (c.answer) {
            EXPECT_EQ(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"), corr, options),
                      *c.answer);
        } else {
            EXPECT_THROW(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"), corr, options),
                         NetError);
        }
        // The failing cases are checked as well: the whole request must have gone out before the
        // query gave up.
        EXPECT_TRUE(peer.received().startsWith(request));
    }
}

TEST(StatusQuery, TheBlockingQueryRefusesTheMainThread) {
    ScriptedPeer peer({});
    StatusQueryOptions options;
    options.tls = false;
    options.port = peer.port();
    // The refusal is a logic_error, apart from the network errors, because it reports a wrong call
    // and not a failed exchange.
    EXPECT_THROW(queryFaxStatus(QStringLiteral("127.0.0.1"), QStringLiteral("X"), options),
                 std::logic_error);
    // Nobody connected: the peer gives up after its bound; connect and leave.
    FaxConnection c;
    c.connect(QStringLiteral("127.0.0.1"), peer.port(), false);
    c.close();
}

TEST(StatusQuery, InWorkerKeepsTheEventLoopRunning) {
    const QByteArray request = "GET_STATUS\r\n00112233445566778899AABBCCDDEEFF\r\n";
    // The answer comes only after the main thread's timer has run three times
    // during the wait.
    std::atomic<bool> timerRan{false};
    // If the wait blocked the main thread, the timer could not run, the flag would never be set
    // and the peer would hold back its answer. The value 42 can therefore arrive only through a
    // running event loop.
    ScriptedPeer peer({waitFor(request), waitUntil(timerRan), sendBytes(be32(42))});
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            timerRan = true;
    });
    // Three ticks take about 60 ms, so the query is still waiting for its answer when the flag is
    // set.
    timer.start(20);
    StatusQueryOptions options;
    options.tls = false;
    options.port = peer.port();
    EXPECT_EQ(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"),
                                     QStringLiteral("00112233445566778899AABBCCDDEEFF"), options),
              42);
    EXPECT_GE(ticks, 3); // the timer ran during the wait
    options.port = freePort("127.0.0.1");
    // The error is thrown on the worker, yet it reaches the calling thread with its type kept, so
    // it can be caught here as a ConnectError.
    EXPECT_THROW(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"), QStringLiteral("X"), options),
                 ConnectError);
}
