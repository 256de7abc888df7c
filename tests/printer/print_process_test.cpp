// faxdesk-print as a process: a job reaches the running faxdesk through the
// hand-off, a job that waited is taken in at the next start of faxdesk, and
// every failure is one line on standard error with a non-zero exit and no job
// left behind, and reaches the desktop's notification service when no terminal
// reads it. Each test has its own HOME, runtime and config folders.

#include "notificationbus.h"
#include "printspool.h"
#include "processsandbox.h"
#include "scopedenv.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;

class PrintProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        env = root.environment();
    }
    void TearDown() override {
        if (faxdesk && faxdesk->state() != QProcess::NotRunning) {
            faxdesk->kill();
            faxdesk->waitForFinished(5000);
        }
    }

    void startFaxdesk() {
        faxdesk = std::make_unique<QProcess>();
        faxdesk->setProcessEnvironment(env);
        faxdesk->setProcessChannelMode(QProcess::MergedChannels);
        faxdesk->start(testutil::binDir() + "/faxdesk", {});
        ASSERT_TRUE(waitLog([](const QString& log) {
            return log.contains("cabinet window created");
        })) << log.toStdString();
    }

    bool waitLog(const std::function<bool(const QString&)>& pred) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kWaitMs) {
            log += QString::fromUtf8(faxdesk->readAll());
            if (pred(log))
                return true;
            if (faxdesk->state() == QProcess::NotRunning)
                break;
            faxdesk->waitForReadyRead(50);
        }
        log += QString::fromUtf8(faxdesk->readAll());
        return pred(log);
    }

    // True when faxdesk's intake logged a line naming the job.
    bool waitIntake(const QString& jobId) {
        return waitLog([&](const QString& text) {
            for (const QString& line : text.split('\n'))
                if (line.startsWith("faxdesk.intake:") && line.contains(jobId))
                    return true;
            return false;
        });
    }

    struct Run {
        int code = -1;
        QString err;
    };
    Run print(const QStringList& args, const QString& program = {},
              const QProcessEnvironment* e = nullptr) {
        QProcess p;
        p.setProcessEnvironment(e ? *e : env);
        p.start(program.isEmpty() ? testutil::binDir() + "/faxdesk-print" : program, args);
        if (!p.waitForFinished(kWaitMs)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    QStringList spoolEntries() const {
        return QDir(printSpoolFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = root.path() + "/" + name;
        testutil::writeFile(path, bytes);
        return path;
    }

    testutil::ProcessSandbox root; // home, runtime and config folders of the processes
    QProcessEnvironment env;
    // This process's own home too (the spool folder of the jobs the test writes).
    testutil::ScopedEnv homeFolder{"HOME", QFile::encodeName(root.path() + "/home")};
    std::unique_ptr<QProcess> faxdesk;
    QString log;
};

TEST_F(PrintProcess, AJobReachesTheRunningFaxdesk) {
    startFaxdesk();
    // A name that looks like a switch is a file name after "--".
    const QString doc = file("-dNOSAFER note.txt", "Fax me\n");
    QDir::setCurrent(root.path());
    const Run r = print({"--", "-dNOSAFER note.txt"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    // The running faxdesk may have taken the job in (and removed it) before
    // the spool can be listed: the job's name comes from its log line.
    static const QRegularExpression received(
        QStringLiteral("received print job info file: \"[^\"]*/([^/.\"]+)[^/\"]*\""));
    QString id;
    EXPECT_TRUE(waitLog([&](const QString& text) {
        const QRegularExpressionMatch m = received.match(text);
        id = m.captured(1);
        return m.hasMatch();
    })) << log.toStdString()
        << r.err.toStdString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(waitIntake(id)) << log.toStdString() << r.err.toStdString() << id.toStdString();
    // The job was claimed (or taken in and removed): no waiting info file is left.
    EXPECT_FALSE(QFile::exists(printSpoolFolder() + "/" + id + ".ini"));
}

TEST_F(PrintProcess, AWaitingJobIsTakenInAtTheNextStart) {
    const SpoolJobFiles job = newSpoolJob(openPrintSpool());
    testutil::writeFile(job.image, "II*\0");
    testutil::writeFile(job.info, "[TIFF]\r\nFile0=" + QFile::encodeName(job.image) + "\r\n");
    startFaxdesk();
    EXPECT_TRUE(waitIntake(job.id)) << log.toStdString();
    EXPECT_FALSE(QFile::exists(job.info));
}

TEST_F(PrintProcess, FailuresAreOneLineAndLeaveNoJob) {
    const QString pdfLike = file("broken.pdf", "%PDF-1.4\nnot a pdf at all\n");
    const QString blob = file("blob.bin", QByteArray("\0\1\2\3", 4));

    QProcessEnvironment noGs = env;
    QDir(root.path()).mkpath("emptybin");
    noGs.insert("PATH", root.path() + "/emptybin");

    // faxdesk-print alone in a folder, with nothing published: no faxdesk to start.
    const QString lonely = root.path() + "/lonely/faxdesk-print";
    QDir(root.path()).mkpath("lonely");
    ASSERT_TRUE(QFile::copy(testutil::binDir() + "/faxdesk-print", lonely));
    QFile::setPermissions(lonely, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    struct Case {
        const char* name;
        QStringList args;
        QString program;
        const QProcessEnvironment* env;
        const char* message;
    } cases[] = {
        {"no file", {}, {}, nullptr, "No document given"},
        {"missing", {root.path() + "/missing.pdf"}, {}, nullptr, "no such file"},
        {"unknown kind", {blob}, {}, nullptr, "is not a PDF, PostScript, UTF-8 text or image file"},
        {"damaged", {pdfLike}, {}, nullptr, "has no page to fax"},
        {"bad option", {"--paper", "a3", blob}, {}, nullptr, "Unknown paper size"},
        {"no ghostscript", {pdfLike}, {}, &noGs, "Ghostscript (gs) is not installed"},
        {"no faxdesk", {pdfLike}, lonely, nullptr, "faxdesk not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = print(c.args, c.program, c.env);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.startsWith("faxdesk-print: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
        EXPECT_EQ(r.err.trimmed().count('\n'), 0) << r.err.toStdString();
        const QStringList left = spoolEntries();
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }

    // A spool folder open to others is refused, before anything is written into it.
    const QString txt = file("a.txt", "text\n");
    QFile::setPermissions(printSpoolFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther);
    const Run r = print({txt});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("refused")) << r.err.toStdString();
    EXPECT_TRUE(spoolEntries().isEmpty());
}

// Started by a file manager's "Open With", nobody reads standard error (a pipe
// here, as there): the reason also reaches the desktop's notification service.
TEST_F(PrintProcess, AFailureReachesTheDesktopWhenNoTerminalReadsIt) {
    notificationbus::PrivateBus bus;
    if (!bus.ok()) {
        if (qEnvironmentVariable("CI") == QLatin1StringView("true"))
            FAIL() << bus.whyNot().toStdString();
        GTEST_SKIP() << bus.whyNot().toStdString();
    }
    notificationbus::Server server(bus.address());
    ASSERT_TRUE(server.ok());
    QProcessEnvironment withBus = env;
    withBus.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

    QProcess print;
    print.setProcessEnvironment(withBus);
    print.start(testutil::binDir() + "/faxdesk-print", {root.path() + "/missing.pdf"});
    // The service answers from this test's event loop, which must keep running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return print.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(print.exitCode(), 1);
    ASSERT_EQ(server.calls.size(), 1);
    EXPECT_EQ(server.calls[0].summary, QStringLiteral("Fax a Document"));
    EXPECT_TRUE(server.calls[0].body.contains("no such file"))
        << server.calls[0].body.toStdString();
    EXPECT_TRUE(spoolEntries().isEmpty());
}

} // namespace
