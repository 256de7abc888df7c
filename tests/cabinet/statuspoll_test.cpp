// The status poll against the reference server and scripted peers on loopback.
#include "clock.h"
#include "faxserver.h"
#include "faxstore.h"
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

TEST_F(PollTest, AnAnswerThatIsShortSilentOrCutOffStoresNothing) {
    struct Case {
        const char* name;
        std::vector<peers::Step> script;
    };
    const std::vector<Case> cases = {
        {"short",
         {peers::waitFor("\n"), peers::waitFor("\n"), peers::sendBytes("\x00\x07"),
          peers::closeNow()}},
        {"silent", {peers::waitFor("\n"), peers::waitFor("\n"), peers::silence()}},
        {"closed", {peers::closeNow()}},
    };
    int n = 10;
    for (const Case& c : cases) {
        peers::ScriptedPeer peer(c.script);
        usePort(peer.port(), 300);
        const QString first = correlation(n++), second = correlation(n++);
        add(first, QStringLiteral("127.0.0.1"));
        add(second, QStringLiteral("127.0.0.1"));
        const StatusPoll::Result r = runPoll();
        EXPECT_EQ(r.asked, 1) << c.name;
        EXPECT_TRUE(r.stored.isEmpty()) << c.name;
        EXPECT_EQ(statusOf(first), FaxStatus::Pending) << c.name;
        store().deleteByCorrelation(first);
        store().deleteByCorrelation(second);
    }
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
