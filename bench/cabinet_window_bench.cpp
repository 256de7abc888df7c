// The cabinet window with a cabinet of 10,000 records, and the status poll.
//
//  BM_FillFaxList         fillFaxList: walk, captions, model reset.
//  BM_ShowToFirstPaint    window shown (list filled in the show handler) until
//                         the list has painted once.
//  BM_Poll<kind>          a poll of 1,000 pending faxes (offscreen, plain TCP):
//                         Live against the reference server on loopback;
//                         Refused with nothing listening; Silent against a
//                         server that accepts and never answers; Unreachable
//                         against a server whose connection queue is full, so
//                         connects time out. Counter max_stall_ms: the longest
//                         gap between two ticks of a 5 ms timer on the main
//                         thread during the poll.
//  BM_PollLiveTls4        the same 1,000 pending faxes over TLS, 250 on each of
//                         four reference servers (127.0.0.2 to 127.0.0.5).
//  BM_ExitDuringPoll      a cabinet window polling a silent server is
//                         destroyed (what Exit does): time of the destruction.
//  BM_ExitDuringIntake    a cabinet window converting a 100-page document is
//                         destroyed: time of the destruction.
// Run: build/ci/bin/cabinet_window_bench (offscreen is the default).
#include "faxstore.h"
#include "queue.h"
#include "roots.h"
#include "statuspoll.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Both sizes describe the same cabinet: the poll benchmarks build kPending * 10 = 10,000 records
// with every tenth one pending, which gives 1,000 pending faxes. The factor 10 is written out
// again wherever a server's job folders are named, so it has to change in all those places
// together.
constexpr int kRecords = 10000;
constexpr int kPending = 1000;

// The key that ties a record to its job folder on a reference server: 32 upper-case hex digits
// padded with zeros, so 10 gives thirty zeros and then "0A". Records and servers must both take it
// from here, or the server would not know the fax it is asked about.
QString correlationOf(int i) {
    return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
}

// Record i is pending when i is a multiple of pendingEvery, which must not be 0. With 10 these are
// records 0, 10, 20 and so on. The content depends on nothing but the arguments, so runs stay
// comparable.
QList<FaxRecord> makeRecords(int count, int pendingEvery, const QString& server) {
    QList<FaxRecord> records;
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        FaxRecord r;
        r.recip = QStringLiteral("4930%1@Recipient Name %2").arg(1000000 + i).arg(i);
        r.submitted = start.addSecs(qint64(i) * 600);
        r.subject = QStringLiteral("Quarterly report no. %1").arg(i);
        // The other records cycle through seven codes: record 7 gets 2000, record 13 gets 2006.
        r.status = i % pendingEvery == 0 ? FaxStatus::Pending : 2000 + i % 7;
        r.correlation = correlationOf(i);
        r.serverip = server;
        r.cptype = i % 4;
        r.driver = 1;
        records.append(r);
    }
    return records;
}

// Program and user folders with the shipped captions and a record file.
struct Folders {
    // The folder is deleted with this object, while the roots set from it are global to the
    // process. Declare it before any store or window that uses those roots, so that it is
    // destroyed after them.
    QTemporaryDir dir;
    Folders() {
        setRoots(dir.filePath("program"), dir.filePath("user"), dir.filePath("server"));
        QDir().mkpath(dir.filePath("user/fax"));
        QDir().mkpath(dir.filePath("program/ini"));
        QFile::copy(QStringLiteral(FAXDESK_SOURCE_DIR "/data/ini/Status.ini"),
                    dir.filePath("program/ini/Status.ini"));
    }
    // Call this before a store or window loads its records. The path comes from the global user
    // folder, not from dir, so the latest setRoots decides where the file goes; the file is
    // flushed and closed when the function returns.
    void writeRecords(const QList<FaxRecord>& records) const {
        QFile file(UserFolder() + QStringLiteral("fax/faxdata.xml"));
        file.open(QIODevice::WriteOnly);
        file.write(serializeFaxData(records));
    }
};

void BM_FillFaxList(benchmark::State& state) {
    Folders folders;
    folders.writeRecords(makeRecords(kRecords, 10, QStringLiteral("127.0.0.1")));
    // Created outside the loop, so building the window is not part of the measured time.
    TfrmQueue w;
    for (auto _ : state) {
        w.fillFaxList();
        benchmark::DoNotOptimize(w.parts().faxList->rowCount());
    }
    state.counters["rows"] = w.parts().faxList->rowCount();
}
BENCHMARK(BM_FillFaxList)->Unit(benchmark::kMillisecond);

class PaintWatch : public QObject {
public:
    bool painted = false;
    // Runs before the viewport handles the event. Returning false lets the paint go on, so by the
    // time processEvents returns the list has really been drawn and the measured time includes it.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_ShowToFirstPaint(benchmark::State& state) {
    Folders folders;
    folders.writeRecords(makeRecords(kRecords, 10, QStringLiteral("127.0.0.1")));
    TfrmQueue w;
    PaintWatch watch;
    // An item view draws its rows on its viewport; a filter on the view itself would not see those
    // paint events.
    w.controls().ListView1->viewport()->installEventFilter(&watch);
    for (auto _ : state) {
        // Without this reset the flag from the previous round would end the wait at once.
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        w.show();
        while (!watch.painted && t.elapsed() < 10000)
            QCoreApplication::processEvents();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        // Hiding comes after the time is taken, so it costs nothing in the result. The pending
        // events are worked off here so that the next show starts from a hidden window and has to
        // paint again.
        w.hide();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = w.parts().faxList->rowCount();
}
BENCHMARK(BM_ShowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- Poll -------------------------------------------------------------------------

// The reference server knowing kPending faxes that are still pending.
struct RefServer {
    // Declared before proc, so the folder is removed only after the process object that works in
    // it is gone.
    QTemporaryDir state;
    QProcess proc;
    std::uint16_t port = 0;
    RefServer() {
        const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        for (int i = 0; i < kPending; ++i) {
            // Server fax i belongs to record i * 10, the i-th pending one: i = 3 creates the
            // folder of record 30.
            const QString folder = state.filePath("faxes/" + correlationOf(i * 10));
            QDir().mkpath(folder);
            QFile job(folder + "/job.txt");
            job.open(QIODevice::WriteOnly);
            job.write("complete=1\ncompleted=" + now + "\n");
        }
        // One stream to search: the port line is found whether the script writes it to standard
        // output or standard error.
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(QStringLiteral(FAXDESK_SOURCE_DIR "/tools/refserver/start.sh"),
                   {state.path(), "--plain-port", "0", "--tls-port", "-1", "--quiet",
                    "--status-delay", "3600"});
        QString out;
        static const QRegularExpression listening(QStringLiteral("plain=(\\d+)"));
        QElapsedTimer t;
        t.start();
        // Ends when the port is known, when the process has stopped, or after about 20 seconds. In
        // the last two cases port stays 0, which the caller takes as a failed start. Output is
        // collected in one string, so a match may span two reads.
        while (t.elapsed() < 20000 && proc.state() != QProcess::NotRunning) {
            proc.waitForReadyRead(500);
            out += QString::fromUtf8(proc.readAll());
            const auto m = listening.match(out);
            if (m.hasMatch()) {
                port = std::uint16_t(m.captured(1).toUInt());
                break;
            }
        }
    }
    ~RefServer() {
        proc.terminate();
        proc.waitForFinished(3000);
    }
};

// A loopback listener that never accepts. backlog 0 with its queue filled makes
// further connects time out (Unreachable); otherwise connects succeed and no
// answer ever comes (Silent).
struct DeadListener {
    // Keeps the listening socket open for the object's whole life. An instance must therefore
    // outlive the poll that uses it, except where a closed port is wanted and the object serves
    // only to find a number.
    int fd = -1;
    int filler = -1;
    std::uint16_t port = 0;
    explicit DeadListener(bool fillQueue) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero-filled, so the port asked for is 0 and the kernel picks a free one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, fillQueue ? 0 : 1024);
        // getsockname writes the port the kernel chose back into the address; the filler
        // connection below needs that updated address too.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The kernel completes this connection without an accept call, and it stays in the queue
        // while filler is open. Closing it early would end the Unreachable condition.
        if (fillQueue) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~DeadListener() {
        if (filler >= 0)
            ::close(filler);
        ::close(fd);
    }
};

// Runs one full poll per iteration and reports the time, the last iteration's answer count and the
// longest stall over all iterations. The default options are plain TCP to one server; with several
// servers all of them must listen on the same port, because the options hold just one.
void runPoll(benchmark::State& state, std::uint16_t port, bool tls = false,
             const QStringList& servers = {QStringLiteral("127.0.0.1")}) {
    Folders folders;
    QList<FaxRecord> records = makeRecords(kPending * 10, 10, QStringLiteral("127.0.0.1"));
    // Hands out servers in blocks of ten records, so pending records take turns: with four servers
    // record 30 gets index 3, record 40 index 0 again. TlsServers spreads its job folders by the
    // same rule.
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].serverip = servers[(i / 10) % servers.size()];
    folders.writeRecords(records);
    // Shared by all iterations, so the faxes must still be pending after a poll, or the next one
    // would find less to do.
    FaxStore store;
    store.loadFaxData();
    qint64 maxStallMs = 0;
    int answered = 0;
    for (auto _ : state) {
        StatusPoll poll(store);
        StatusPoll::Options o;
        o.query.tls = tls;
        o.query.port = port;
        poll.setOptions(o);
        std::optional<StatusPoll::Result> result;
        QObject::connect(&poll, &StatusPoll::finished,
                         [&](const StatusPoll::Result& r) { result = r; });
        // wall times the whole poll; tick measures the gap since the last timer event. Ticks at 5,
        // 10 and 48 ms give a stall of 38, while a gap of about 5 is just the timer's interval.
        QElapsedTimer wall, tick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { maxStallMs = std::max(maxStallMs, tick.restart()); });
        wall.start();
        // Started before the poll, so that time spent inside start() counts as a stall as well.
        tick.start();
        ticker.start();
        if (!poll.start()) {
            state.SkipWithError("nothing to poll");
            break;
        }
        // Each wait blocks until something happens; the running ticker wakes it, so the limit of
        // 120 seconds is checked even when no server answers.
        while (!result && wall.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        // Counts the last gap, from the final tick to the end of the poll, which no timer event
        // has reported.
        maxStallMs = std::max(maxStallMs, tick.elapsed());
        // -1 tells a poll that did not finish in time from one that finished with no answers.
        answered = result ? result->answered : -1;
    }
    state.counters["pending"] = kPending;
    state.counters["answered"] = answered;
    state.counters["max_stall_ms"] = double(maxStallMs);
}

void BM_PollLive(benchmark::State& state) {
    RefServer server;
    if (!server.port) {
        state.SkipWithError("reference server did not start");
        return;
    }
    runPoll(state, server.port);
}
BENCHMARK(BM_PollLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs a command, false when it cannot be run or fails.
bool run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // A command still running after 30 seconds counts as failed. The exit code means something
    // only after a normal exit, so that is checked first.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Four reference servers over TLS on 127.0.0.2 to 127.0.0.5, one port, each
// knowing the pending faxes whose records name it; one CA made for the run.
struct TlsServers {
    // Every early return in the constructor leaves ok false, yet the object is complete, so the
    // destructor still stops the servers already started. The folders are declared before the
    // processes and so outlive them.
    QTemporaryDir certs;
    std::vector<std::unique_ptr<QTemporaryDir>> states;
    std::vector<std::unique_ptr<QProcess>> procs;
    QStringList addresses{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::uint16_t port = 0;
    bool ok = false;
    TlsServers() {
        const QString d = certs.path();
        const QString ext = d + "/server.ext";
        QFile f(ext);
        f.open(QIODevice::WriteOnly);
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5\n");
        // Closed here so that the text is on disk before openssl reads it as the extension file.
        f.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        if (!run("openssl",
                 QStringList{"req", "-x509", "-new"} + ec +
                     QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                 "/CN=bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                 d) ||
            !run("openssl",
                 QStringList{"req", "-new"} + ec +
                     QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                 "/CN=bench server"},
                 d) ||
            !run("openssl",
                 {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", ext},
                 d))
            return;
        // OpenSSL takes its default trusted certificates from the file this variable names. It is
        // set once the CA exists and before any poll connects.
        qputenv("SSL_CERT_FILE", QFile::encodeName(d + "/ca.pem"));
        {
            const DeadListener probe(false); // a port that was free a moment ago
            port = probe.port;
        }
        const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
        static const QRegularExpression listening(QStringLiteral("tls=(\\d+)"));
        for (int s = 0; s < addresses.size(); ++s) {
            auto& state = states.emplace_back(std::make_unique<QTemporaryDir>());
            // Server s knows every fourth pending fax: s = 1 takes i = 1, 5, 9 up to 997, the
            // records 10, 50, 90 and so on, 250 in all.
            for (int i = s; i < kPending; i += int(addresses.size())) {
                const QString folder = state->filePath("faxes/" + correlationOf(i * 10));
                QDir().mkpath(folder);
                QFile job(folder + "/job.txt");
                job.open(QIODevice::WriteOnly);
                job.write("complete=1\ncompleted=" + now + "\n");
            }
            auto& proc = procs.emplace_back(std::make_unique<QProcess>());
            proc->setProcessChannelMode(QProcess::MergedChannels);
            proc->start(QStringLiteral(FAXDESK_SOURCE_DIR "/tools/refserver/start.sh"),
                        {state->path(), "--address", addresses[s], "--plain-port", "-1",
                         "--tls-port", QString::number(port), "--cert", d + "/server.pem", "--key",
                         d + "/server.key", "--quiet", "--status-delay", "3600"});
            QString out;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 20000 && proc->state() != QProcess::NotRunning &&
                   !listening.match(out).hasMatch()) {
                proc->waitForReadyRead(500);
                out += QString::fromUtf8(proc->readAll());
            }
            if (!listening.match(out).hasMatch())
                return;
        }
        ok = true;
    }
    ~TlsServers() {
        for (auto& p : procs) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }
};

void BM_PollLiveTls4(benchmark::State& state) {
    TlsServers servers;
    if (!servers.ok) {
        state.SkipWithError("the TLS reference servers did not start");
        return;
    }
    // Records i*10 are pending; record i*10 names server i % 4, as the
    // servers know them.
    runPoll(state, servers.port, true, servers.addresses);
}
BENCHMARK(BM_PollLiveTls4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Destroys the window and gives the time it took.
double destroyTime(std::unique_ptr<TfrmQueue>& w) {
    QElapsedTimer t;
    t.start();
    // Runs the destructor inside the timed span and leaves the caller's pointer null, so nothing
    // is destroyed a second time at the end of the iteration.
    w.reset();
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_ExitDuringPoll(benchmark::State& state) {
    DeadListener silent(false);
    Folders folders;
    folders.writeRecords(makeRecords(kPending * 10, 10, QStringLiteral("127.0.0.1")));
    for (auto _ : state) {
        auto w = std::make_unique<TfrmQueue>();
        // Starts from the window's own options and changes only what leads to the listener, so the
        // other settings are those of the real window. This has to happen before the poll is
        // triggered below.
        StatusPoll::Options o = w->parts().statusPoll->options();
        o.query.tls = false;
        o.query.port = silent.port;
        w->parts().statusPoll->setOptions(o);
        w->getStatusTimerTimer();
        QElapsedTimer t;
        t.start();
        // A fixed time in the event loop gets the connections under way. The listener sends no
        // answer, and these 300 ms are not part of the reported time.
        while (t.elapsed() < 300) // the queries wait for their answers
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.SetIterationTime(destroyTime(w));
    }
}
BENCHMARK(BM_ExitDuringPoll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExitDuringIntake(benchmark::State& state) {
    Folders folders;
    // Folders creates only the fax and ini folders, so the temp folder is added here.
    QDir().mkpath(UserFolder() + "temp");
    const QString doc = folders.dir.filePath("doc100.tif");
    // The document is made once, before the loop, by a helper program expected beside this one;
    // execute waits until it has ended.
    QProcess::execute(QCoreApplication::applicationDirPath() + "/bench_make_pages",
                      {doc, "mono", "100"});
    int n = 0;
    for (auto _ : state) {
        // Each round gets its own pair, job0.tif with job0.ini, then job1. QFile::copy does not
        // overwrite, so a reused name would not give a fresh copy.
        const QString tiff = folders.dir.filePath(QStringLiteral("job%1.tif").arg(n));
        const QString info = folders.dir.filePath(QStringLiteral("job%1.ini").arg(n++));
        QFile::copy(doc, tiff);
        QFile f(info);
        f.open(QIODevice::WriteOnly);
        f.write("[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
        // The info file must be complete on disk before the window is given its name.
        f.close();
        auto w = std::make_unique<TfrmQueue>();
        w->ReceivedBIFile(info);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500) // the conversion is under way
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        state.SetIterationTime(destroyTime(w));
    }
}
BENCHMARK(BM_ExitDuringIntake)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PollRefused(benchmark::State& state) {
    std::uint16_t port = 0;
    {
        const DeadListener probe(false); // a port that was free a moment ago
        port = probe.port;
    }
    // The probe is closed by now, so nothing listens on its port and connections are refused at
    // once.
    runPoll(state, port);
}
BENCHMARK(BM_PollRefused)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PollSilent(benchmark::State& state) {
    DeadListener silent(false);
    runPoll(state, silent.port);
}
BENCHMARK(BM_PollSilent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PollUnreachable(benchmark::State& state) {
    // Has to live until runPoll returns: its open sockets are what keeps the queue full.
    DeadListener full(true);
    runPoll(state, full.port);
}
BENCHMARK(BM_PollUnreachable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin while it is constructed, so the default must be set
    // before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
