// The print-job intake, measured:
//  - SecondStartToSendFaxDialog: a first faxdesk runs (offscreen, credentials
//    stored); from starting a second faxdesk with the info file of a 10-page
//    300 dpi document until the first one's Send Fax dialog is shown (whole
//    processes; 10 repetitions, the median is the figure). Counters from the
//    log time stamps: handoff_ms (start to intake), convert_ms (intake to the
//    job Generated), pickup_ms (Generated to the dialog shown: the 1 s tick).
//  - IntakeStall/<mode>: the longest gap between the ticks of a 1 ms timer
//    while a 100-page 300 dpi document is taken in (intake call to Generated):
//    mode 0 converts on the worker thread (the program), mode 1 calls the
//    converter on the event loop's thread (what the worker avoids).
// Run: bench_intake [gbenchmark flags]; needs bench_make_pages beside it.

#include "imaging/faxconvert.h"
#include "printjobs.h"
#include "roots.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

QString binPath(const QString& name) {
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

// A multi-page A4 300 dpi Group 4 document as a driver renders it, made once.
QString document(int pages) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc%1.tif").arg(pages));
    if (!QFile::exists(path))
        QProcess::execute(binPath(QStringLiteral("bench_make_pages")),
                          {path, QStringLiteral("mono"), QString::number(pages)});
    return path;
}

// The driver's two files for one job, in `folder`.
QString driverFiles(const QString& folder, const QString& stem, int pages) {
    const QString tiff = folder + u'/' + stem + QStringLiteral(".tif");
    QFile::remove(tiff);
    QFile::copy(document(pages), tiff);
    const QString info = folder + u'/' + stem + QStringLiteral(".ini");
    QFile f(info);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("[TIFF]\r\nFile0=" + QFile::encodeName(tiff) + "\r\n");
    return info;
}

QProcessEnvironment privateEnv(const QString& root) {
    for (const char* sub : {"home/Documents/Telvanta", "run", "config", "tmp"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile settings(root + QStringLiteral("/home/Documents/Telvanta/params.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[SETT]\r\nUSERNAME=bench\r\nPASSW=bench\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program's log datagrams stay on this machine.
    env.insert(QStringLiteral("FAXDESK_LOG_DESTINATION"), QStringLiteral("127.0.0.1:12345"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("faxdesk.startup=true;faxdesk.intake=true;faxdesk.instance=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
               QStringLiteral("%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category}: %{message}"));
    return env;
}

// Reads the process's output until it contains `marker`, at most 20 s.
bool waitFor(QProcess& p, QString& seen, const QString& marker) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        seen += QString::fromUtf8(p.readAll());
        if (seen.contains(marker))
            return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(10);
    }
    return false;
}

QDateTime stamp(const QString& text, const QString& marker) {
    for (const QString& line : text.split(u'\n'))
        if (line.contains(marker))
            return QDateTime::fromString(line.left(23), Qt::ISODateWithMs);
    return QDateTime();
}

void SecondStartToSendFaxDialog(benchmark::State& state) {
    QTemporaryDir dir;
    const QProcessEnvironment env = privateEnv(dir.path());
    document(10);
    double handoff = 0, convert = 0, pickup = 0;
    int n = 0;
    for (auto _ : state) {
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(binPath(QStringLiteral("faxdesk")), {});
        QString seen;
        if (!waitFor(first, seen, QStringLiteral("cabinet window created"))) {
            state.SkipWithError("faxdesk did not start");
            break;
        }
        const QString info = driverFiles(dir.path(), QStringLiteral("job%1").arg(n++), 10);
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        const QDateTime started = QDateTime::currentDateTime();
        second.start(binPath(QStringLiteral("faxdesk")), {info});
        if (!waitFor(first, seen, QStringLiteral("Send Fax dialog shown"))) {
            state.SkipWithError("no Send Fax dialog");
            first.kill();
            first.waitForFinished(5000);
            break;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        const QDateTime received = stamp(seen, QStringLiteral("received print job info file"));
        const QDateTime generated = stamp(seen, QStringLiteral("generated"));
        const QDateTime shown = stamp(seen, QStringLiteral("Send Fax dialog shown"));
        handoff += static_cast<double>(started.msecsTo(received));
        convert += static_cast<double>(received.msecsTo(generated));
        pickup += static_cast<double>(generated.msecsTo(shown));
        second.waitForFinished(5000);
        first.kill();
        first.waitForFinished(5000);
    }
    using C = benchmark::Counter;
    state.counters["handoff_ms"] = C(handoff, C::kAvgIterations);
    state.counters["convert_ms"] = C(convert, C::kAvgIterations);
    state.counters["pickup_ms"] = C(pickup, C::kAvgIterations);
}

void IntakeStall(benchmark::State& state) {
    const bool onEventLoop = state.range(0) == 1;
    QTemporaryDir dir;
    setRoots(dir.filePath(QStringLiteral("prog")), dir.filePath(QStringLiteral("Telvanta/")),
             QString());
    QDir().mkpath(dir.filePath(QStringLiteral("Telvanta/temp")));
    document(100);
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString info = driverFiles(dir.path(), QStringLiteral("job%1").arg(n++), 100);
        PrintJobList jobs;
        QEventLoop loop;
        if (onEventLoop) {
            // The converter posts the real conversion to this thread's loop.
            jobs.setConverter([&loop](const QString& source, const QString& target) {
                bool ok = false;
                QMetaObject::invokeMethod(
                    &loop, [&] { ok = ConvertFaxFile(source, target); },
                    Qt::BlockingQueuedConnection);
                return ok;
            });
        } else {
            jobs.setConverter(ConvertFaxFile);
        }
        QObject::connect(&jobs, &PrintJobList::jobChanged, &loop, &QEventLoop::quit);
        QElapsedTimer sinceTick;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { worst = std::max(worst, sinceTick.restart()); });
        state.ResumeTiming();
        sinceTick.start();
        ticker.start();
        jobs.ReceivedBIFile(info);
        worst = std::max(worst, sinceTick.restart());
        loop.exec();
        ticker.stop();
        longest = std::max(longest, static_cast<double>(worst));
    }
    state.counters["longest_stall_ms"] = longest;
}

BENCHMARK(SecondStartToSendFaxDialog)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(IntakeStall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
