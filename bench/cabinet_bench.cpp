// The fax record store with a cabinet of 10,000 records: the time to load it,
// the time of one status change (which rewrites the whole file) and the file's
// size. The parts without the disk (XML writing and reading) are measured
// apart, to show what dominates.
#include "faxstore.h"
#include "roots.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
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

} // namespace

BENCHMARK_MAIN();
