// The single-instance hand-off with real faxdesk processes on the offscreen
// platform. Each test has its own HOME, runtime and config folders, so its
// processes meet only each other. Every wait is bounded; every process started
// is killed at the end.

#include "handoff.h"
#include "processsandbox.h"
#include "scopedenv.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

class FaxdeskProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        // Error reports of the intake (these info files name no document) stay in
        // the sandbox too.
        ASSERT_TRUE(root.isValid());
        env = root.environment();
    }

    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess* start(const QStringList& args, const QProcessEnvironment* otherEnv = nullptr) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(otherEnv ? *otherEnv : env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(testutil::binDir() + "/faxdesk", args);
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    // The output a process has written so far, kept per process.
    QString& output(QProcess* p) {
        QString& text = outputs[p];
        text += QString::fromUtf8(p->readAll());
        return text;
    }

    // Waits until pred(output) holds, at most kWaitMs.
    bool waitFor(QProcess* p, const std::function<bool(const QString&)>& pred) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kWaitMs) {
            if (pred(output(p)))
                return true;
            if (p->state() == QProcess::NotRunning) {
                return pred(output(p));
            }
            p->waitForReadyRead(50);
        }
        return pred(output(p));
    }

    bool waitReady(QProcess* p) {
        return waitFor(p,
                       [](const QString& out) { return out.contains("cabinet window created"); });
    }

    // The paths the process's cabinet window received, in order.
    QStringList received(QProcess* p) {
        static const QString prefix = "faxdesk.intake: received print job info file: \"";
        QStringList names;
        for (const QString& line : output(p).split('\n')) {
            if (line.startsWith(prefix) && line.endsWith('"'))
                names.append(line.mid(prefix.size(), line.size() - prefix.size() - 1));
        }
        return names;
    }

    bool waitReceived(QProcess* p, qsizetype count) {
        return waitFor(p, [&](const QString&) { return received(p).size() >= count; });
    }

    // Waits for p to end, at most kWaitMs. The other processes' output is read
    // meanwhile: a first instance whose log pipe fills up would stop.
    bool finishedOk(QProcess* p) {
        QElapsedTimer t;
        t.start();
        while (p->state() != QProcess::NotRunning && t.elapsed() < kWaitMs) {
            p->waitForFinished(20);
            for (auto& other : processes) {
                if (other.get() != p && other->state() == QProcess::Running) {
                    other->waitForReadyRead(1); // moves what the pipe holds into the buffer
                    output(other.get());
                }
            }
        }
        return p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit &&
               p->exitCode() == 0;
    }

    testutil::ProcessSandbox root; // home, runtime and config folders of the processes
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::map<QProcess*, QString> outputs;
};

QStringList numbered(const QString& stem, int n) {
    QStringList names;
    for (int i = 0; i < n; ++i)
        names.append(QStringLiteral("/%1/%2").arg(stem).arg(i, 4, 10, QLatin1Char('0')));
    return names;
}

} // namespace

TEST_F(FaxdeskProcesses, FirstInstanceTakesItsOwnPathsAndASecondStartsPathsInOrder) {
    QProcess* first = start({"/jobs/own.ini"});
    ASSERT_TRUE(waitReady(first)) << output(first).toStdString();
    ASSERT_TRUE(waitReceived(first, 1));

    // The second instance needs no display: without one, a QApplication would abort it.
    QProcessEnvironment headless = env;
    headless.remove("QT_QPA_PLATFORM");
    headless.remove("DISPLAY");
    headless.remove("WAYLAND_DISPLAY");
    // The published location is rewritten by every start, a second one too.
    const QString published = root.path() + "/config/faxdesk/registry.ini";
    ASSERT_TRUE(QFile::remove(published));
    QProcess* second = start({"/jobs/one.ini", "/jobs/two words.ini"}, &headless);
    ASSERT_TRUE(finishedOk(second)) << output(second).toStdString();
    EXPECT_FALSE(output(second).contains("cabinet window created"));
    EXPECT_TRUE(testutil::readFile(published).contains(
        QByteArray("Executable File=" + QFile::encodeName(testutil::binDir() + "/faxdesk"))));

    // A start without arguments hands over nothing and ends.
    QProcess* empty = start({});
    ASSERT_TRUE(finishedOk(empty));

    ASSERT_TRUE(waitReceived(first, 3)) << output(first).toStdString();
    EXPECT_EQ(received(first),
              QStringList({"/jobs/own.ini", "/jobs/one.ini", "/jobs/two words.ini"}));
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Twenty starts at once, with a first instance running or with none: exactly one
// process keeps the window and every set arrives in its own order.
class SimultaneousStarts : public FaxdeskProcesses, public ::testing::WithParamInterface<bool> {};

TEST_P(SimultaneousStarts, EverySetArrivesInItsOwnOrder) {
    const bool firstRunning = GetParam();
    QProcess* first = nullptr;
    if (firstRunning) {
        first = start({});
        ASSERT_TRUE(waitReady(first));
    }
    std::vector<QProcess*> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(
            start(numbered(QStringLiteral("set%1").arg(i, 2, 10, QLatin1Char('0')), 3)));
    for (QProcess* p : starts)
        ASSERT_TRUE(p->waitForStarted(kWaitMs));

    // All but one end at once (all of them when a first instance ran already).
    QElapsedTimer t;
    t.start();
    std::vector<QProcess*> running;
    for (;;) {
        running.clear();
        for (QProcess* p : starts) {
            if (p->state() != QProcess::NotRunning)
                running.push_back(p);
            else
                EXPECT_EQ(p->exitCode(), 0) << output(p).toStdString();
        }
        if (running.size() <= (firstRunning ? 0u : 1u) || t.elapsed() > kWaitMs)
            break;
        for (QProcess* p : running)
            p->waitForFinished(20);
    }
    if (!firstRunning) {
        ASSERT_EQ(running.size(), 1u);
        first = running.front();
    } else {
        ASSERT_TRUE(running.empty());
    }

    ASSERT_TRUE(waitReceived(first, 60)) << received(first).size();
    const QStringList got = received(first);
    EXPECT_EQ(got.size(), 60);
    for (int i = 0; i < 20; ++i) {
        const QString stem = QStringLiteral("/set%1/").arg(i, 2, 10, QLatin1Char('0'));
        QStringList mine;
        for (const QString& name : got)
            if (name.startsWith(stem))
                mine.append(name);
        EXPECT_EQ(mine, numbered(stem.mid(1, stem.size() - 2), 3)) << stem.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, SimultaneousStarts, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "WithFirstRunning" : "WithNoneRunning");
                         });

TEST_F(FaxdeskProcesses, AStartAfterTheFirstWasKilledBecomesTheFirstInstance) {
    QProcess* first = start({});
    ASSERT_TRUE(waitReady(first));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(kWaitMs));

    QProcess* next = start({"/jobs/after-kill.ini"});
    ASSERT_TRUE(waitReady(next)) << output(next).toStdString();
    ASSERT_TRUE(waitReceived(next, 1));
    EXPECT_EQ(received(next), QStringList({"/jobs/after-kill.ini"}));

    QProcess* second = start({"/jobs/later.ini"});
    ASSERT_TRUE(finishedOk(second));
    ASSERT_TRUE(waitReceived(next, 2));
    EXPECT_EQ(received(next).last(), "/jobs/later.ini");
}

TEST_F(FaxdeskProcesses, MoreNamesThanSlotsWaitForTheListenerAndAllArriveInOrder) {
    // The first instance's own 200 names, then a second start with 300.
    const QStringList own = numbered("own", 200);
    QProcess* first = start(own);
    ASSERT_TRUE(waitReady(first)) << output(first).toStdString();
    ASSERT_TRUE(waitReceived(first, 200));

    const QStringList many = numbered("many", 300);
    QProcess* second = start(many);
    ASSERT_TRUE(finishedOk(second)) << output(second).toStdString();
    ASSERT_TRUE(waitReceived(first, 500));
    EXPECT_EQ(received(first), own + many);
}

TEST_F(FaxdeskProcesses, ACountOf60000WrittenByAnotherProcessIsHandledWithinTheBlock) {
    QProcess* first = start({});
    ASSERT_TRUE(waitReady(first));

    // This test process writes the block itself, under the same mutex.
    {
        const testutil::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR",
                                                env.value("XDG_RUNTIME_DIR").toUtf8());
        platform::HandOffMutex mutex;
        platform::SharedJobBlock block;
        ASSERT_FALSE(mutex.createdByThisProcess());
        ASSERT_EQ(mutex.wait(5000), platform::WaitResult::Obtained);
        std::memset(block.data(), 0, block.size());
        std::uint8_t* last = platform::jobSlot(block.data(), 127);
        last[0] = 255; // a full-length name in the last slot
        std::memset(last + 1, 'z', 255);
        platform::writeJobCount(block.data(), 60000);
        mutex.release();
        // No signal: the next forward finds the block "full" and must wake the listener.
    }

    QProcess* second = start({"/jobs/after-garbage.ini"});
    ASSERT_TRUE(finishedOk(second)) << output(second).toStdString();
    ASSERT_TRUE(waitReceived(first, 2)) << output(first).toStdString();
    // The 127 empty slots are skipped; the last slot's name stays inside its slot.
    EXPECT_EQ(received(first), QStringList({QString(255, 'z'), "/jobs/after-garbage.ini"}));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(FaxdeskProcesses, ALongPathArrivesCutTo255BytesWithoutASplitCharacter) {
    QProcess* first = start({});
    ASSERT_TRUE(waitReady(first));
    // 254 bytes, then a two-byte character across the 255-byte limit, then more.
    const QString head = "/" + QString(253, 'p');
    const QString path = head + QChar(0x00FC) + QString(44, 'q');
    ASSERT_EQ(path.toUtf8().size(), 300);
    const QString exact = "/" + QString(252, 'r') + QChar(0x00FC); // exactly 255 bytes
    QProcess* second = start({path, exact});
    ASSERT_TRUE(finishedOk(second));
    ASSERT_TRUE(waitReceived(first, 2));
    EXPECT_EQ(received(first), QStringList({head, exact}));
}

TEST_F(FaxdeskProcesses, AHandOffObjectThatCannotBeMadeEndsTheStartWithoutAWindow) {
    // A file where the private runtime folder belongs.
    testutil::writeFile(env.value("XDG_RUNTIME_DIR") + "/faxdesk", "not a folder");
    QProcess* p = start({"/jobs/x.ini"});
    ASSERT_TRUE(p->waitForFinished(kWaitMs));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(output(p).contains("faxdesk: Unsafe runtime folder")) << output(p).toStdString();
    EXPECT_FALSE(output(p).contains("cabinet window created"));
}

TEST_F(FaxdeskProcesses, LockFailuresEndASecondStartWithTheFixedTexts) {
    // The first instance has taken its own (here: one) name, so its listener is
    // idle and does not meet the abandoned lock before the next start does.
    QProcess* first = start({"/jobs/ready.ini"});
    ASSERT_TRUE(waitReady(first));
    ASSERT_TRUE(waitReceived(first, 1));
    auto runtimeFolder = std::make_optional<testutil::ScopedEnv>(
        "XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toUtf8());

    // A writer that died holding the lock: the next start reports it and ends;
    // the lock is usable again afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        platform::HandOffMutex m;
        ::_exit(m.wait(5000) == platform::WaitResult::Obtained ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QProcess* afterDeath = start({"/jobs/lost.ini"});
    ASSERT_TRUE(afterDeath->waitForFinished(kWaitMs));
    EXPECT_EQ(afterDeath->exitCode(), 1);
    EXPECT_TRUE(
        output(afterDeath).contains("faxdesk: Spoolwright server process has apparently died"))
        << output(afterDeath).toStdString();

    // A lock held for longer than the limit.
    {
        platform::HandOffMutex m;
        ASSERT_EQ(m.wait(5000), platform::WaitResult::Obtained);
        QProcess* blocked = start({"/jobs/late.ini"});
        ASSERT_TRUE(blocked->waitForFinished(kWaitMs));
        EXPECT_EQ(blocked->exitCode(), 1);
        EXPECT_TRUE(
            output(blocked).contains("faxdesk: Spoolwright server process is not responding"));
        m.release();
    }
    runtimeFolder.reset();

    QProcess* next = start({"/jobs/next.ini"});
    ASSERT_TRUE(finishedOk(next));
    ASSERT_TRUE(waitReceived(first, 2));
    EXPECT_EQ(received(first), QStringList({"/jobs/ready.ini", "/jobs/next.ini"}));
}

// --help and --version answer on standard output and end at once: no folder is
// made and a running instance is handed nothing (not even the option as a path).
TEST_F(FaxdeskProcesses, HelpAndVersionEndBeforeTheStartUp) {
    QProcess* first = start({"/jobs/own.ini"});
    ASSERT_TRUE(waitReady(first)) << output(first).toStdString();
    ASSERT_TRUE(waitReceived(first, 1));
    const QString documents = root.path() + "/home/Documents";
    const bool documentsBefore = QFileInfo::exists(documents);

    const struct {
        QStringList args;
        const char* expected;
    } cases[] = {
        {{"--help"}, "usage: faxdesk [INFO-FILE | DOCUMENT ...]"},
        {{"-h"}, "usage: faxdesk"},
        {{"/jobs/a.ini", "--help"}, "usage: faxdesk"},
        {{"--version"}, "faxdesk "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QProcess* p = start(c.args);
        EXPECT_TRUE(finishedOk(p)) << output(p).toStdString();
        EXPECT_TRUE(output(p).startsWith(QLatin1String(c.expected))) << output(p).toStdString();
        EXPECT_FALSE(output(p).contains("faxdesk.")) << "no start-up step ran";
    }
    // Nothing reached the running instance.
    QProcess* last = start({"/jobs/last.ini"});
    ASSERT_TRUE(finishedOk(last));
    ASSERT_TRUE(waitReceived(first, 2)) << output(first).toStdString();
    EXPECT_EQ(received(first), (QStringList{"/jobs/own.ini", "/jobs/last.ini"}));
    EXPECT_EQ(QFileInfo::exists(documents), documentsBefore);
}

// Another user took the name in /tmp that faxdesk once fell back to: faxdesk
// still starts and hands over, through a private folder in the user's home.
TEST_F(FaxdeskProcesses, AFolderAnotherUserMadeInTmpDoesNotStopTheStart) {
    const QByteArray squatted = "/tmp/faxdesk-" + QByteArray::number(::getuid());
    bool planted = false;
    if (!QFileInfo::exists(QString::fromLatin1(squatted))) {
        // Root can make the folder for someone else; anyone else plants a file.
        if (::geteuid() == 0) {
            planted = ::mkdir(squatted.constData(), 0777) == 0;
            EXPECT_TRUE(planted && ::chown(squatted.constData(), 65534, 65534) == 0);
        } else {
            testutil::writeFile(QString::fromLatin1(squatted), "taken");
            planted = true;
        }
    }
    struct Removed {
        QByteArray path;
        bool active;
        ~Removed() {
            if (active && ::rmdir(path.constData()) != 0)
                ::unlink(path.constData());
        }
    } removeSquatter{squatted, planted};

    env.remove("XDG_RUNTIME_DIR");
    QProcess* first = start({"/jobs/first.ini"});
    ASSERT_TRUE(waitReady(first)) << output(first).toStdString();
    QProcess* second = start({"/jobs/second.ini"});
    ASSERT_TRUE(finishedOk(second)) << output(second).toStdString();
    ASSERT_TRUE(waitReceived(first, 2)) << output(first).toStdString();
    EXPECT_EQ(received(first), QStringList({"/jobs/first.ini", "/jobs/second.ini"}));
    const QFileInfo run(env.value("HOME") + "/.cache/faxdesk/run");
    EXPECT_TRUE(run.isDir());
    EXPECT_EQ(run.permissions().toInt() & 0x0077, 0) << "open to group or others";
}
