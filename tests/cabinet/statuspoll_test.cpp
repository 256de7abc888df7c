// The status poll against the reference server and scripted peers on loopback.
#include "clock.h"
#include "faxserver.h"
#include "faxstore.h"
#include "pollpeer.h"
#include "roots.h"
#include "statuspoll.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using faxserver::correlation;

class PollTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setRoots(dir.filePath("program"), dir.filePath("user"), dir.filePath("server"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("user/fax")));
        storage = std::make_unique<FaxStore>();
        store().loadFaxData();
        poll = std::make_unique<StatusPoll>(store());
    }

    void usePort(std::uint16_t port, int answerMs = 5000) {
        StatusPoll::Options o;
        o.query.tls = false;
        o.query.port = port;
        o.query.answerMs = answerMs;
        poll->setOptions(o);
    }
    void add(const QString& corr, const QString& server, qint32 status = FaxStatus::Pending) {
        store().saveFaxInfo(QStringLiteral("15550100%1@Ann").arg(ticks), QStringLiteral("s"),
                            status, corr, server, 0, 1, QString());
    }
    FaxStore& store() const { return *storage; }
    qint32 statusOf(const QString& corr) const { return store().findByCorrelation(corr)->status; }
    qint32 statusOnDisk(const QString& corr) const {
        FaxStore reopened;
        reopened.loadFaxData();
        return reopened.findByCorrelation(corr)->status;
    }
    // Starts a poll and waits (bounded) for its end.
    StatusPoll::Result runPoll() {
        std::optional<StatusPoll::Result> result;
        const auto c = QObject::connect(poll.get(), &StatusPoll::finished,
                                        [&](const StatusPoll::Result& r) { result = r; });
        EXPECT_TRUE(poll->start());
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        QObject::disconnect(c);
        return result.value_or(StatusPoll::Result{});
    }
    static QStringList correlations(const QList<StatusPoll::Answer>& answers) {
        QStringList out;
        for (const auto& a : answers)
            out << a.correlation + u'=' + QString::number(a.status);
        return out;
    }

    QTemporaryDir dir;
    QTemporaryDir serverState;
    std::unique_ptr<FaxStore> storage; // made once the roots are set
    std::unique_ptr<StatusPoll> poll;
    QDateTime base{QDate(2026, 3, 4), QTime(10, 0)};
    int ticks = 0;
    // A clock that moves one minute per record, so submission order is known.
    TestClock clock{[this] { return base.addSecs(60 * ticks++); }};
};

TEST_F(PollTest, NothingToAskStartsNothing) {
    add(correlation(1), QStringLiteral("127.0.0.1"), FaxStatus::BroadcastAccepted);
    add(correlation(2), QString(), FaxStatus::NoConnection);
    add(correlation(3), QStringLiteral("127.0.0.1"), 7);
    EXPECT_FALSE(StatusPoll::hasPendingFax(store()));
    EXPECT_FALSE(poll->start());
    // A pending record without a server address cannot be asked.
    add(correlation(4), QString());
    EXPECT_TRUE(StatusPoll::hasPendingFax(store()));
    EXPECT_FALSE(poll->start());
    EXPECT_FALSE(poll->isRunning());
}

TEST_F(PollTest, AnswersAreStoredInTheRecordsAskedAndFinalOnesAreNotAskedAgain) {
    const QString pending = correlation(1), done = correlation(2), broadcast = correlation(3);
    auto server = faxserver::start(serverState.path(), {pending}, {done, broadcast});
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    usePort(server->plainPort());
    add(pending, QStringLiteral("127.0.0.1"));
    add(done, QStringLiteral("127.0.0.1"));
    add(broadcast, QStringLiteral("127.0.0.1"), FaxStatus::BroadcastAccepted);
    // The answers are written: also an unchanged 1888 rewrites the file.
    ASSERT_TRUE(QFile::remove(store().filePath()));

    StatusPoll::Result r = runPoll();
    EXPECT_EQ(r.asked, 2);
    EXPECT_EQ(correlations(r.stored), (QStringList{pending + "=1888", done + "=7"}));
    EXPECT_TRUE(r.writeError.isEmpty());
    EXPECT_EQ(statusOnDisk(pending), FaxStatus::Pending);
    EXPECT_EQ(statusOnDisk(done), 7);
    EXPECT_EQ(statusOnDisk(broadcast), FaxStatus::BroadcastAccepted);

    r = runPoll();
    EXPECT_EQ(r.asked, 1);
    EXPECT_EQ(correlations(r.stored), QStringList{pending + "=1888"});
}

TEST_F(PollTest, EachServerIsAskedAtItsOwnAddressOldestFirst) {
    const std::uint16_t port = peers::freePort("127.0.0.2");
    ASSERT_NE(port, 0);
    QTemporaryDir secondState;
    const QString a1 = correlation(1), b1 = correlation(2), a2 = correlation(3);
    // Each server knows only its own faxes: a fax asked at the wrong one answers -1.
    auto a = faxserver::start(serverState.path(), {}, {a1, a2}, 7, "127.0.0.2", port);
    auto b = faxserver::start(secondState.path(), {}, {b1}, 8, "127.0.0.3", port);
    ASSERT_TRUE(a->ok() && b->ok()) << a->output().toStdString() << b->output().toStdString();
    usePort(port);
    add(a1, QStringLiteral("127.0.0.2"));
    add(b1, QStringLiteral("127.0.0.3"));
    add(a2, QStringLiteral("127.0.0.2"));

    const StatusPoll::Result r = runPoll();
    EXPECT_EQ(correlations(r.stored), (QStringList{a1 + "=7", b1 + "=8", a2 + "=7"}));
    // The first server was asked about its older fax first.
    QString log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (log = a->collectOutput(50)).count(QStringLiteral("status of")) >= 2; },
        5000));
    EXPECT_LT(log.indexOf(a1), log.indexOf(a2));
}

TEST_F(PollTest, AServerDownLeavesItsFaxesPendingAndTheOthersAreStillAsked) {
    const QString live = correlation(1);
    auto server = faxserver::start(serverState.path(), {}, {live});
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    usePort(server->plainPort());
    // Nothing listens on 127.0.0.9 at that port.
    add(correlation(2), QStringLiteral("127.0.0.9"));
    add(correlation(3), QStringLiteral("127.0.0.9"));
    add(live, QStringLiteral("127.0.0.1"));

    for (int round = 0; round < 2; ++round) {
        const StatusPoll::Result r = runPoll();
        // One failed connection skips the down server's other fax until the next poll.
        EXPECT_EQ(r.asked, round == 0 ? 2 : 1) << round;
        EXPECT_EQ(statusOf(correlation(2)), FaxStatus::Pending);
        EXPECT_EQ(statusOf(correlation(3)), FaxStatus::Pending);
    }
    EXPECT_EQ(statusOnDisk(live), 7);
}

TEST_F(PollTest, AFaxWithoutAnAnswerDoesNotHoldBackTheNewerFaxesOfItsServer) {
    using pollpeer::Act;
    // The oldest faxes of the server misbehave each in its own way after the
    // connection was made; the newest one is answered.
    const QString silent = correlation(1), cut = correlation(2), reset = correlation(3),
                  trickled = correlation(4), answered = correlation(5);
    pollpeer::PollPeer peer({{silent.toLatin1(), {Act::Silent}},
                             {cut.toLatin1(), {Act::Cut}},
                             {reset.toLatin1(), {Act::Reset}},
                             {trickled.toLatin1(), {Act::Trickle}}},
                            7);
    ASSERT_NE(peer.port(), 0);
    usePort(peer.port(), 300);
    for (const QString& c : {silent, cut, reset, trickled, answered})
        add(c, QStringLiteral("127.0.0.1"));

    const StatusPoll::Result r = runPoll();
    EXPECT_EQ(peer.asked(), (QStringList{silent, cut, reset, trickled, answered}));
    EXPECT_EQ(r.asked, 5);
    EXPECT_EQ(r.failed, 4);
    EXPECT_EQ(correlations(r.stored), QStringList{answered + "=7"});
    EXPECT_EQ(statusOnDisk(answered), 7);
    for (const QString& c : {silent, cut, reset, trickled})
        EXPECT_EQ(statusOf(c), FaxStatus::Pending) << c.toStdString();
}

TEST_F(PollTest, RecordsNotReachedComeBeforeThoseThatFailedLastTime) {
    // Three silent faxes, then one that is answered. A poll that runs out of
    // time after one or two silences asks the others first the next time, so
    // every fax is asked once before any is asked twice, however many fit in
    // a poll; asking oldest first every time would never reach the last one.
    using pollpeer::Act;
    const QString s1 = correlation(1), s2 = correlation(2), s3 = correlation(3),
                  answered = correlation(4);
    pollpeer::PollPeer peer({{s1.toLatin1(), {Act::Silent}},
                             {s2.toLatin1(), {Act::Silent}},
                             {s3.toLatin1(), {Act::Silent}}},
                            7);
    ASSERT_NE(peer.port(), 0);
    StatusPoll::Options o;
    o.query.tls = false;
    o.query.port = peer.port();
    o.query.answerMs = 400;
    o.deadlineMs = 200; // a query started before this runs to its end
    poll->setOptions(o);
    for (const QString& c : {s1, s2, s3, answered})
        add(c, QStringLiteral("127.0.0.1"));

    for (int round = 0; round < 8 && statusOf(answered) == FaxStatus::Pending; ++round)
        runPoll();
    EXPECT_EQ(statusOf(answered), 7);
    EXPECT_EQ(peer.asked().mid(0, 4), (QStringList{s1, s2, s3, answered}));
}

TEST_F(PollTest, ACancelledPollEndsWithoutWaitingForASilentServer) {
    // The answer bound is a minute: only the cancellation ends the poll within
    // the test's wait.
    using pollpeer::Act;
    const QString silent = correlation(1);
    pollpeer::PollPeer peer({{silent.toLatin1(), {Act::Silent}}});
    ASSERT_NE(peer.port(), 0);
    usePort(peer.port(), 60000);
    add(silent, QStringLiteral("127.0.0.1"));
    std::optional<StatusPoll::Result> result;
    QObject::connect(poll.get(), &StatusPoll::finished,
                     [&](const StatusPoll::Result& r) { result = r; });
    ASSERT_TRUE(poll->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.asked().isEmpty(); }, 10000));

    poll->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_EQ(result->failed, 1);
    EXPECT_TRUE(result->stored.isEmpty());
    EXPECT_EQ(statusOf(silent), FaxStatus::Pending);
}

TEST_F(PollTest, AnAnswerForARecordDeletedDuringTheWaitIsDropped) {
    const QString asked = correlation(1);
    std::atomic<bool> deleted{false};
    peers::ScriptedPeer peer({peers::waitFor(asked.toLatin1()), peers::waitUntil(deleted),
                              peers::sendBytes(peers::be32(7))});
    usePort(peer.port());
    add(asked, QStringLiteral("127.0.0.1"));
    add(correlation(2), QString(), FaxStatus::BroadcastAccepted);

    std::optional<StatusPoll::Result> result;
    QObject::connect(poll.get(), &StatusPoll::finished,
                     [&](const StatusPoll::Result& r) { result = r; });
    ASSERT_TRUE(poll->start());
    ASSERT_TRUE(store().deleteByCorrelation(asked));
    deleted = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(result->answered, 1);
    EXPECT_TRUE(result->stored.isEmpty());
    EXPECT_EQ(store().count(), 1);
    EXPECT_EQ(statusOnDisk(correlation(2)), FaxStatus::BroadcastAccepted);
}

TEST_F(PollTest, AnswersThatCannotBeWrittenAreAskedAgain) {
    const QString done = correlation(1);
    auto server = faxserver::start(serverState.path(), {}, {done});
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    usePort(server->plainPort());
    add(done, QStringLiteral("127.0.0.1"));
    store().finishWrites(); // the record's own write lands before the folder goes
    ASSERT_TRUE(QDir(dir.filePath("user/fax")).removeRecursively());

    StatusPoll::Result r = runPoll();
    EXPECT_FALSE(r.writeError.isEmpty());
    EXPECT_TRUE(r.stored.isEmpty());
    EXPECT_EQ(statusOf(done), FaxStatus::Pending);

    ASSERT_TRUE(QDir().mkpath(dir.filePath("user/fax")));
    r = runPoll();
    EXPECT_EQ(correlations(r.stored), QStringList{done + "=7"});
    EXPECT_EQ(statusOnDisk(done), 7);
}

} // namespace
