// The fax record store with a cabinet of 10,000 records: the time to load it,
// the time of one status change (which rewrites the whole file) and the file's
// size. The parts without the disk (XML writing and reading) are measured
// apart, to show what dominates.
//
// BM_WindowStall/<change>: the longest stall of the window's thread while one
// change is made and its file written: a record added, one deleted, one poll's
// status set, the export of the whole cabinet. Counter max_stall_ms: the longest
// gap between two ticks of a 1 ms timer on the thread, from the change until
// its file is written; the time is that whole span.
#include "faxlistmodel.h"
#include "faxstore.h"
#include "roots.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRecords = 10000;

QList<FaxRecord> makeRecords() {
    QList<FaxRecord> records;
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
    for (int i = 0; i < kRecords; ++i) {
        FaxRecord r;
        r.recip = QStringLiteral("4930%1@Recipient Name %2").arg(1000000 + i).arg(i);
        r.submitted = start.addSecs(qint64(i) * 600);
        r.subject = QStringLiteral("Quarterly report no. %1").arg(i);
        r.status = i % 10 == 0 ? 1888 : 2000 + i % 7;
        r.correlation = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
        r.serverip = QStringLiteral("192.0.2.%1").arg(i % 250);
        r.cptype = i % 4;
        r.driver = 1;
        records.append(r);
    }
    return records;
}

// A user folder holding a cabinet of kRecords records, made once.
struct Cabinet {
    QTemporaryDir dir;
    QByteArray bytes;
    Cabinet() {
        setRoots(dir.filePath("program"), dir.filePath("user"), dir.filePath("server"));
        QDir().mkpath(dir.filePath("user/fax"));
        FaxStore store;
        store.loadFaxData();
        bytes = serializeFaxData(makeRecords());
        QFile file(FaxStore::defaultPath());
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};
Cabinet& cabinet() {
    static Cabinet c;
    return c;
}

void BM_LoadFaxData(benchmark::State& state) {
    cabinet();
    for (auto _ : state) {
        FaxStore store;
        store.loadFaxData();
        benchmark::DoNotOptimize(store.count());
        if (store.count() != kRecords)
            state.SkipWithError("cabinet not loaded");
    }
    state.counters["records"] = kRecords;
    state.counters["file_bytes"] = double(QFileInfo(FaxStore::defaultPath()).size());
}
BENCHMARK(BM_LoadFaxData)->Unit(benchmark::kMillisecond);

// One poll's status change written (hand-over and the worker's rewrite, real time).
void BM_StatusChange(benchmark::State& state) {
    cabinet();
    FaxStore store;
    store.loadFaxData();
    const QList<FaxRecord> pending = store.withStatus(1888);
    qint32 status = 1;
    for (auto _ : state) {
        store.setStatuses({{pending.at(0).rowId, status++}}, {});
        store.finishWrites();
    }
    state.counters["file_bytes"] = double(QFileInfo(FaxStore::defaultPath()).size());
}
BENCHMARK(BM_StatusChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window thread's part of it: the statuses set and the table handed to the writer.
void BM_StatusChangeHandOver(benchmark::State& state) {
    cabinet();
    FaxStore store;
    store.loadFaxData();
    const QList<FaxRecord> pending = store.withStatus(1888);
    qint32 status = 1;
    for (auto _ : state) {
        store.setStatuses({{pending.at(0).rowId, status++}}, {});
        state.PauseTiming();
        store.finishWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StatusChangeHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SerializeOnly(benchmark::State& state) {
    const QList<FaxRecord> records = makeRecords();
    for (auto _ : state)
        benchmark::DoNotOptimize(serializeFaxData(records));
}
BENCHMARK(BM_SerializeOnly)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
    const QByteArray bytes = cabinet().bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFaxData(bytes));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_WalkInSubmissionOrder(benchmark::State& state) {
    cabinet();
    FaxStore store;
    store.loadFaxData();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.inSubmissionOrder());
}
BENCHMARK(BM_WalkInSubmissionOrder)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The floor of reading: the XML reader's own tokenizing of the file, no records built.
void BM_XmlTokensOnly(benchmark::State& state) {
    const QByteArray bytes = cabinet().bytes;
    for (auto _ : state) {
        QXmlStreamReader xml(bytes);
        qsizetype attributes = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement)
                attributes += xml.attributes().size();
        }
        benchmark::DoNotOptimize(attributes);
    }
}
BENCHMARK(BM_XmlTokensOnly)->Unit(benchmark::kMillisecond);

// ---- The window's thread during a change -----------------------------------------

enum class Change { Add, Delete, Poll, Export };

// Makes the change; calls written once its file is written (or failed).
void makeChange(FaxStore& store, Change change, int n, const QString& exportPath,
                const std::function<void()>& written) {
    const QString corr = QStringLiteral("%1").arg(900000 + n, 32, 16, QLatin1Char('0')).toUpper();
    switch (change) {
    case Change::Add:
        store.saveFaxInfo(QStringLiteral("4930123@Ann"), QStringLiteral("s"), 1888, corr,
                          QStringLiteral("192.0.2.1"), 0, 1, QString(),
                          [written](const QString&) { written(); });
        return;
    case Change::Delete:
        // Record n of makeRecords, as the cabinet names the selected one.
        store.deleteByCorrelation(QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')).toUpper(),
                                  [written](const QString&) { written(); });
        return;
    case Change::Poll:
        store.setStatuses({{store.withStatus(1888).at(0).rowId, 2000 + n}},
                          [written](const QString&) { written(); });
        return;
    case Change::Export:
        store.exportRecords(
            exportPath,
            [captions = StatusCaptions::load()](const QList<FaxRecord>& inSubmissionOrder) {
                return exportBytes(inSubmissionOrder, captions);
            },
            [written](const QString&) { written(); });
        return;
    }
}

void BM_WindowStall(benchmark::State& state, Change change) {
    cabinet();
    FaxStore store;
    store.loadFaxData();
    const QString exportPath = cabinet().dir.filePath(QStringLiteral("export.xls"));
    qint64 maxStallMs = 0;
    int n = 0;
    for (auto _ : state) {
        bool written = false;
        QElapsedTimer wall, tick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { maxStallMs = std::max(maxStallMs, tick.restart()); });
        ticker.start();
        // Let the ticker settle, so the first gap measured is the change's.
        wall.start();
        while (wall.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wall.start();
        tick.start();
        makeChange(store, change, n++, exportPath, [&] { written = true; });
        while (!written && wall.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        maxStallMs = std::max(maxStallMs, tick.elapsed());
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (!written)
            state.SkipWithError("the change was not written");
    }
    state.counters["max_stall_ms"] = double(maxStallMs);
    state.counters["records"] = double(store.count());
}
BENCHMARK_CAPTURE(BM_WindowStall, Add, Change::Add)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_WindowStall, Delete, Change::Delete)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_WindowStall, Poll, Change::Poll)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_WindowStall, Export, Change::Export)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
