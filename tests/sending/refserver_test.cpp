// The client against the reference fax server: full exchanges plain and TLS,
// certificate checks, fail-over between two servers and the status query.

#include "fakeworld.h"
#include "inilang.h"
#include "peers.h"
#include "roots.h"
#include "scopedenv.h"
#include "sendexchange.h"
#include "settings.h"
#include "statusquery.h"
#include "statusquerytest.h"
#include "testutil.h"
#include "tiffutil.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace peers;

namespace {

const QString kCorr = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");

class RefServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        state_ = new QTemporaryDir();
        // A certificate authority the server does not use.
        QProcess p;
        p.start(QStringLiteral("openssl"),
                {"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", state_->filePath("other.key"),
                 "-out", state_->filePath("other-ca.pem"), "-days", "2", "-subj",
                 "/CN=another CA"});
        p.waitForFinished(20000);
    }
    static void TearDownTestSuite() {
        delete state_;
        state_ = nullptr;
    }
    static QString stateDir() { return state_->filePath(QStringLiteral("server")); }
    static QString caFile() { return stateDir() + QStringLiteral("/certs/ca.pem"); }
    static QString otherCaFile() { return state_->filePath(QStringLiteral("other-ca.pem")); }

    static SendJob job(const QString& host, std::uint16_t port, bool tls) {
        SendJob j;
        j.recipients = {QStringLiteral("15550100199@Bob")};
        j.subject = QStringLiteral("Quarterly");
        j.toText = QStringLiteral("Bob");
        j.userName = QStringLiteral("demo");
        j.password = QStringLiteral("demo");
        j.correlation = kCorr;
        j.imagePath = QStringLiteral("/jobs/image.tif");
        j.pageCount = 2;
        j.serverIp = j.serverIp2 = j.broadcastIp = host;
        j.useTls = tls;
        j.port = port;
        return j;
    }

    static QTemporaryDir* state_;
    // Trusts the run's own CA.
    testutil::ScopedEnv certFile_{"SSL_CERT_FILE", caFile().toLocal8Bit()};
};
QTemporaryDir* RefServerTest::state_ = nullptr;

QStringList options(const char* address, int plain, int tls, const QStringList& more = {}) {
    return QStringList{
               "--address",          address,  "--plain-port", QString::number(plain), "--tls-port",
               QString::number(tls), "--quiet"} +
           more;
}

} // namespace

TEST_F(RefServerTest, SendStoreAndQueryStatus) {
    // A delay no test run reaches: the faxes stay pending while the rows query them.
    auto server = std::make_unique<RefServer>(
        stateDir(), options("127.0.0.1", 0, 0, {"--status-delay", "600", "--final-status", "7"}));
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    // Each row on its own: a failed assertion ends that row only.
    const auto row = [&](const bool tls) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        FakeWorld world;
        world.pages = {QByteArray(70000, 'a'), QByteArray("second page")};
        SendJob j =
            job(QStringLiteral("127.0.0.1"), tls ? server->tlsPort() : server->plainPort(), tls);
        j.correlation = tls ? kCorr : QStringLiteral("0000000000000000000000000000000A");
        j.cover.kind = 1;
        const CoverFolders folders;
        const SendOutcome out = SendExchange(j).run(world);
        ASSERT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
        EXPECT_TRUE(out.ready);

        // The server stores the job once the last block is in.
        const QString folder = stateDir() + QStringLiteral("/faxes/") + j.correlation;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return testutil::readFile(folder + "/job.txt").contains("complete=1\n"); },
            5000));
        // The cover page: one fax page drawn from the template.
        const std::vector<tiffutil::Page> cover = tiffutil::readPages(folder + "/page-000.tif");
        ASSERT_EQ(cover.size(), 1u);
        EXPECT_EQ(cover[0].width, 1728u);
        EXPECT_TRUE(cover[0].decoded);
        EXPECT_EQ(testutil::readFile(folder + "/page-001.tif"), world.pages[0]);
        EXPECT_EQ(testutil::readFile(folder + "/page-002.tif"), world.pages[1]);
        const QByteArray info = testutil::readFile(folder + "/job.txt");
        EXPECT_TRUE(info.contains("subject=Quarterly\n"));
        EXPECT_TRUE(info.contains("recipient0=15550100199@Bob\n"));
        EXPECT_TRUE(info.contains("pages=3\n"));
        EXPECT_TRUE(info.contains("complete=1\n"));

        StatusQueryOptions q;
        q.tls = tls;
        q.port = tls ? server->tlsPort() : server->plainPort();
        EXPECT_EQ(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"), j.correlation, q), 1888);
        EXPECT_EQ(queryFaxStatusInWorker(QStringLiteral("127.0.0.1"),
                                         QStringLiteral("11111111111111111111111111111111"), q),
                  -1);
    };
    for (const bool tls : {true, false})
        row(tls);
    // The final status once the delay has passed: a server started again on the
    // same store with no delay answers it at once.
    server.reset();
    server = std::make_unique<RefServer>(
        stateDir(), options("127.0.0.1", 0, 0, {"--status-delay", "0", "--final-status", "7"}));
    ASSERT_TRUE(server->ok()) << server->output().toStdString();
    StatusQueryOptions q;
    q.port = server->tlsPort();
    EXPECT_EQ(queryFaxStatusInWorker(QStringLiteral("localhost"), kCorr, q), 7);
}

TEST_F(RefServerTest, WrongPasswordIsRefused) {
    RefServer server(stateDir(), options("127.0.0.1", 0, -1));
    ASSERT_TRUE(server.ok()) << server.output().toStdString();
    FakeWorld world;
    SendJob j = job(QStringLiteral("127.0.0.1"), server.plainPort(), false);
    j.password = QStringLiteral("wrong");
    const SendOutcome out = SendExchange(j).run(world);
    EXPECT_EQ(out.result, SendOutcome::NotAuthorized);
    ASSERT_EQ(world.records.size(), 1);
    EXPECT_EQ(world.records[0].status, 9999);
}

TEST_F(RefServerTest, CertificateChecks) {
    RefServer local(stateDir(), options("127.0.0.1", -1, 0));
    ASSERT_TRUE(local.ok()) << local.output().toStdString();
    const std::uint16_t port = local.tlsPort();
    // The same certificate served on an address it does not name.
    RefServer other(stateDir(), options("127.0.0.2", -1, port));
    ASSERT_TRUE(other.ok()) << other.output().toStdString();

    // A certificate of the right CA for the right address that expired, made
    // by the openssl tool. A Windows test runs under Wine, where that Unix tool
    // runs outside the test's reach (see peers::RefServer): the row is Linux's.
#ifndef _WIN32
    const QString certs = stateDir() + QStringLiteral("/certs/");
    const QString expiredKey = state_->filePath("expired.key");
    const QString expiredCert = state_->filePath("expired.pem");
    testutil::writeFile(state_->filePath("expired.ext"), "subjectAltName=IP:127.0.0.1\n");
    QProcess openssl;
    openssl.start("openssl", {"req", "-new", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", expiredKey,
                              "-out", state_->filePath("expired.csr"), "-subj", "/CN=localhost"});
    ASSERT_TRUE(openssl.waitForFinished(20000));
    openssl.start("openssl",
                  {"x509", "-req", "-in", state_->filePath("expired.csr"), "-CA", certs + "ca.pem",
                   "-CAkey", certs + "ca.key", "-CAcreateserial", "-out", expiredCert, "-days",
                   "-1", "-extfile", state_->filePath("expired.ext")});
    ASSERT_TRUE(openssl.waitForFinished(20000));
    RefServer expired(stateDir(),
                      options("127.0.0.1", -1, 0, {"--cert", expiredCert, "--key", expiredKey}));
    ASSERT_TRUE(expired.ok()) << expired.output().toStdString();
    const std::uint16_t expiredPort = expired.tlsPort();
#endif
    struct Case {
        const char* name;
        const char* host;
        std::uint16_t port;
        bool rightCa;
        const char* cause; // nullptr: connects
    };
    std::vector<Case> cases = {
        {"right CA, address", "127.0.0.1", port, true, nullptr},
        {"right CA, name", "localhost", port, true, nullptr},
        {"wrong CA", "127.0.0.1", port, false, "the server's certificate is not trusted"},
        {"wrong host", "127.0.0.2", port, true, "the server's certificate is for another host"},
    };
#ifndef _WIN32
    cases.push_back(
        {"expired", "127.0.0.1", expiredPort, true, "the server's certificate has expired"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        certFile_.set((c.rightCa ? caFile() : otherCaFile()).toLocal8Bit());
        FaxConnection conn;
        if (!c.cause) {
            EXPECT_NO_THROW(conn.connect(QString::fromLatin1(c.host), c.port, true));
        } else {
            try {
                conn.connect(QString::fromLatin1(c.host), c.port, true);
                ADD_FAILURE() << "connected";
            } catch (const ConnectError& e) {
                EXPECT_TRUE(QByteArray(e.what()).startsWith(c.cause)) << e.what();
            }
        }
        // Through the exchange a rejected certificate is a failed connection:
        // nothing is sent, the fax is recorded as 555, and the outcome names the cause.
        FakeWorld world;
        SendJob j = job(QString::fromLatin1(c.host), c.port, true);
        j.correlation = QStringLiteral("ABCDEF0123456789ABCDEF012345678%1").arg(&c - cases.data());
        const SendOutcome out = SendExchange(j).run(world);
        EXPECT_EQ(out.result, c.cause ? SendOutcome::NoConnection : SendOutcome::Accepted)
            << out.error.toStdString();
        if (c.cause) {
            EXPECT_TRUE(out.connectError.contains(QLatin1String(c.cause)))
                << out.connectError.toStdString();
        }
    }
}

// Writes the fail-over into a real program settings file as well.
class SettingsFileWorld : public FakeWorld {
public:
    void writeFailoverServers(const QString& serverIp, const QString& serverIp2) override {
        FakeWorld::writeFailoverServers(serverIp, serverIp2);
        ::writeFailoverServers(serverIp, serverIp2);
    }
};

TEST_F(RefServerTest, FailoverBetweenTwoServers) {
    QTemporaryDir program;
    setRoots(program.path(), program.filePath("user"), program.filePath("server"));
    testutil::writeFile(programSettingsPath(), "[COMM]\r\nSERVERIP=127.0.0.2\r\nSERVERIP2=127.0.0."
                                               "3\r\nBROADCASTIP=127.0.0.2\r\nSSL=0\r\n");
    auto fileServers = []() -> QString {
        return IniReadString(programSettingsPath(), "COMM", "SERVERIP") + u' ' +
               IniReadString(programSettingsPath(), "COMM", "SERVERIP2");
    };
    const std::uint16_t port = freePort("127.0.0.3");
    RefServer b(stateDir(), options("127.0.0.3", port, -1));
    ASSERT_TRUE(b.ok()) << b.output().toStdString();

    auto recipients = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << QStringLiteral("5550100%1@R%1").arg(i, 2, 10, QLatin1Char('0'));
        return list;
    };
    int jobs = 0;
    auto run = [&](int n, SettingsFileWorld& world) {
        SendJob j = job(QStringLiteral("127.0.0.2"), port, false);
        j.correlation = QStringLiteral("%1").arg(++jobs, 32, 10, QLatin1Char('0'));
        j.serverIp2 = QStringLiteral("127.0.0.3");
        j.broadcastIp = QStringLiteral("127.0.0.2");
        j.recipients = recipients(n);
        j.pageCount = 1;
        world.pages = {QByteArray("page")};
        return SendExchange(j).run(world);
    };
    auto settingWrites = [](const FakeWorld& w) {
        return w.events.filter(QStringLiteral("setting:"));
    };

    { // 11 recipients go to the broadcast server only: no second try, 555.
        SettingsFileWorld world;
        const SendOutcome out = run(11, world);
        EXPECT_EQ(out.result, SendOutcome::NoConnection);
        EXPECT_EQ(world.records.at(0).status, 555);
        EXPECT_EQ(world.records.at(0).recip, QStringLiteral("11-Numbers@Broadcast"));
        EXPECT_TRUE(settingWrites(world).isEmpty());
        EXPECT_EQ(fileServers(), QStringLiteral("127.0.0.2 127.0.0.3"));
    }
    { // 127.0.0.2 down, 10 recipients: the exchange runs on 127.0.0.3 and the servers swap.
        SettingsFileWorld world;
        const SendOutcome out = run(10, world);
        EXPECT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
        EXPECT_EQ(out.host, QStringLiteral("127.0.0.3"));
        EXPECT_EQ(world.records.at(0).status, 7373);
        EXPECT_EQ(world.records.at(0).serverip, QStringLiteral("127.0.0.3"));
        EXPECT_EQ(settingWrites(world), (QStringList{"setting:COMM/SERVERIP=127.0.0.3",
                                                     "setting:COMM/SERVERIP2=127.0.0.2"}));
        EXPECT_EQ(fileServers(), QStringLiteral("127.0.0.3 127.0.0.2"));
    }
    testutil::writeFile(programSettingsPath(),
                        "[COMM]\r\nSERVERIP=127.0.0.2\r\nSERVERIP2=127.0.0.3\r\n");
    RefServer a(stateDir(), options("127.0.0.2", port, -1));
    ASSERT_TRUE(a.ok()) << a.output().toStdString();
    for (const int n : {10, 11}) {
        SCOPED_TRACE(n);
        SettingsFileWorld world;
        const SendOutcome out = run(n, world);
        EXPECT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
        EXPECT_EQ(out.host, QStringLiteral("127.0.0.2"));
        EXPECT_TRUE(settingWrites(world).isEmpty());
        EXPECT_EQ(fileServers(), QStringLiteral("127.0.0.2 127.0.0.3"));
    }
}

// An installed program: the program folder's settings file cannot be written by
// the user who sends (immutable here, so that it binds root too). The first
// server refuses; the fax goes to the second, the installed file stays byte for
// byte, the new order is kept for this user and the next send goes to the second
// server first. Only when the user's own folder cannot take the change either
// does the exchange end with "Unable to write to ...".
TEST_F(RefServerTest, FailoverWithAnInstalledSettingsFileThatCannotBeWritten) {
    QTemporaryDir program;
    setRoots(program.filePath("program"), program.filePath("user"), program.filePath("server"));
    QDir().mkpath(program.filePath("user"));
    const QByteArray installed = "[COMM]\r\nSERVERIP=127.0.0.2\r\nSERVERIP2=127.0.0.3\r\nSSL=0\r\n";
    testutil::writeFile(programSettingsPath(), installed);
    const testutil::LockedFolder locked(program.filePath("program/ini"));
    if (!locked.ok())
        GTEST_SKIP() << "cannot make a settings file that binds this user: "
                     << locked.reason().toStdString();

    const std::uint16_t port = freePort("127.0.0.3");
    RefServer second(stateDir(), options("127.0.0.3", port, -1));
    ASSERT_TRUE(second.ok()) << second.output().toStdString();

    int jobs = 0;
    // A send as the dialog makes it: servers and transport from the settings.
    auto send = [&](SettingsFileWorld& world) {
        const FaxSettings settings = readFaxSettings();
        SendJob j = job(settings.serverip, port, settings.useSSL);
        j.serverIp2 = settings.serverip2;
        j.broadcastIp = settings.broadcastip;
        j.correlation = QStringLiteral("%1").arg(++jobs, 32, 10, QLatin1Char('B'));
        j.pageCount = 1;
        world.pages = {QByteArray("page")};
        return std::make_pair(j.correlation, SendExchange(j).run(world));
    };
    auto arrived = [&](const QString& correlation) {
        const QString jobFile = stateDir() + "/faxes/" + correlation + "/job.txt";
        return QTest::qWaitFor([&] { return testutil::readFile(jobFile).contains("complete=1\n"); },
                               5000);
    };

    { // The first send: fail-over, the change kept for this user.
        SettingsFileWorld world;
        const auto [correlation, out] = send(world);
        EXPECT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
        EXPECT_EQ(out.host, QStringLiteral("127.0.0.3"));
        EXPECT_TRUE(arrived(correlation));
        EXPECT_EQ(testutil::readFile(programSettingsPath()), installed);
        EXPECT_TRUE(QFileInfo::exists(programSettingsOverridePath()));
    }
    { // The next send goes to the second server first, and writes nothing.
        const FaxSettings settings = readFaxSettings();
        EXPECT_EQ(settings.serverip, QStringLiteral("127.0.0.3"));
        EXPECT_EQ(settings.serverip2, QStringLiteral("127.0.0.2"));
        SettingsFileWorld world;
        const auto [correlation, out] = send(world);
        EXPECT_EQ(out.result, SendOutcome::Accepted) << out.error.toStdString();
        EXPECT_EQ(out.host, QStringLiteral("127.0.0.3"));
        EXPECT_TRUE(out.connectError.isEmpty()) << out.connectError.toStdString();
        EXPECT_TRUE(world.events.filter(QStringLiteral("setting:")).isEmpty());
        EXPECT_TRUE(arrived(correlation));
        EXPECT_EQ(testutil::readFile(programSettingsPath()), installed);
    }
    { // A user whose own folder cannot be written either (it lies below a file):
      // the exchange ends before logging in, with the installed file's error.
        testutil::writeFile(program.filePath("not-a-folder"), "x");
        setRoots(program.filePath("program"), program.filePath("not-a-folder/user"),
                 program.filePath("server"));
        SettingsFileWorld world;
        const auto [correlation, out] = send(world);
        EXPECT_EQ(out.result, SendOutcome::Failed);
        EXPECT_TRUE(out.error.startsWith(QStringLiteral("Unable to write to ") +
                                         QDir::toNativeSeparators(programSettingsPath())))
            << out.error.toStdString();
        EXPECT_TRUE(world.records.empty());
        EXPECT_FALSE(QFileInfo::exists(stateDir() + "/faxes/" + correlation));
        EXPECT_EQ(testutil::readFile(programSettingsPath()), installed);
    }
}
