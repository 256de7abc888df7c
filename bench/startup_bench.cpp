// Whole-process timings of faxdesk on the offscreen platform:
//  - StartToCabinetWindow: from starting the process until it reports the cabinet
//    window created (counter in_process_ms: the part measured inside main);
//  - HandOffLatency: from starting a second instance with one path until the
//    first instance's cabinet logs that path in ReceivedBIFile (counter
//    after_decision_ms: from the second instance's first-or-second decision to
//    the intake, by the log time stamps, i.e. without loading the process).
// Each run uses private HOME and runtime folders. Run: bench_startup [gbench flags]

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

QString faxdeskPath() {
    return QCoreApplication::applicationDirPath() + "/faxdesk";
}

QProcessEnvironment privateEnv(const QString& root) {
    for (const char* sub : {"home", "run", "config"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root + "/home");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES",
               "faxdesk.startup=true;faxdesk.intake=true;faxdesk.instance=true");
    env.insert("QT_MESSAGE_PATTERN", "%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category}: %{message}");
    return env;
}

// Reads the process's output until it contains `marker`, at most 10 s.
bool waitFor(QProcess& p, QString& seen, const QString& marker) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        seen += QString::fromUtf8(p.readAll());
        if (seen.contains(marker))
            return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(20);
    }
    return false;
}

void stop(QProcess& p) {
    p.kill();
    p.waitForFinished(5000);
}

void StartToCabinetWindow(benchmark::State& state) {
    QTemporaryDir dir;
    const QProcessEnvironment env = privateEnv(dir.path());
    double inProcess = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QString seen;
        QElapsedTimer t;
        t.start();
        p.start(faxdeskPath(), {});
        if (!waitFor(p, seen, " ms\n")) { // the end of "cabinet window created after N ms"
            state.SkipWithError("faxdesk did not create its window");
            stop(p);
            break;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        const auto m = QRegularExpression("created after (\\d+) ms").match(seen);
        inProcess += m.captured(1).toDouble();
        stop(p); // killed: the next start is a first instance again
    }
    state.counters["in_process_ms"] =
        benchmark::Counter(inProcess, benchmark::Counter::kAvgIterations);
}

void HandOffLatency(benchmark::State& state) {
    QTemporaryDir dir;
    const QProcessEnvironment env = privateEnv(dir.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(faxdeskPath(), {});
    QString seen;
    if (!waitFor(first, seen, "cabinet window created")) {
        state.SkipWithError("faxdesk did not start");
        stop(first);
        return;
    }
    int n = 0;
    double afterDecision = 0;
    // The time stamp of the log line that contains `marker`.
    auto stamp = [](const QString& text, const QString& marker) {
        for (const QString& line : text.split('\n'))
            if (line.contains(marker))
                return QDateTime::fromString(line.left(23), Qt::ISODateWithMs);
        return QDateTime();
    };
    for (auto _ : state) {
        const QString path = QStringLiteral("/bench/job%1.ini").arg(n++);
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        second.start(faxdeskPath(), {path});
        if (!waitFor(first, seen, path + "\"")) {
            state.SkipWithError("the path did not arrive");
            stop(second);
            break;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        second.waitForFinished(5000);
        const QDateTime decided = stamp(QString::fromUtf8(second.readAll()), "second instance");
        const QDateTime arrived = stamp(seen, path + "\"");
        afterDecision += static_cast<double>(decided.msecsTo(arrived));
    }
    state.counters["after_decision_ms"] =
        benchmark::Counter(afterDecision, benchmark::Counter::kAvgIterations);
    stop(first);
}

BENCHMARK(StartToCabinetWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(HandOffLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
