// The recipient history of the Send Fax dialog with a cabinet of 10,000
// records (2,000 numbers, five faxes each, every record with a document hash)
// and a list of 100 recipients.
//
// BM_HistoryShow: what the dialog does when it shows: the records taken from
// the loaded store in submission order, indexed by number, then the 100
// recipients looked up with the document's hash and their warnings made (the
// captions and message texts read once). BM_HistoryIndex and BM_HistoryLookUp100
// are its two halves.
#include "faxlistmodel.h"
#include "faxstore.h"
#include "recipienthistory.h"
#include "roots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRecords = 10000;
constexpr int kNumbers = 2000;
constexpr int kRecipients = 100;
const QDateTime kNow(QDate(2026, 12, 17), QTime(12, 0));

QString hashOf(int document) {
    return QStringLiteral("%1").arg(document, 64, 16, QLatin1Char('0'));
}

// Numbers written several ways, as users type them.
QString numberText(int n) {
    const QString digits = QString::number(15550100000LL + n);
    return n % 2 ? digits : QStringLiteral("+1 (555) 010-") + digits.right(4);
}

struct Cabinet {
    QTemporaryDir dir;
    std::unique_ptr<FaxStore> store;
    QStringList recipients;
    Cabinet() {
        setRoots(dir.filePath("program/"), dir.filePath("user/"), dir.filePath("server/"));
        QDir().mkpath(dir.filePath("user/fax"));
        QList<FaxRecord> records;
        for (int i = 0; i < kRecords; ++i) {
            FaxRecord r;
            r.recip = numberText(i % kNumbers) + QStringLiteral("@Recipient %1").arg(i);
            r.submitted = kNow.addSecs(-qint64(kRecords - i) * 60);
            r.subject = QStringLiteral("Report %1").arg(i);
            r.status = 1 + i % 5;
            r.correlation = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
            r.driver = 1;
            r.pagesHash = hashOf(i % 300);
            records.append(r);
        }
        QFile file(FaxStore::defaultPath());
        file.open(QIODevice::WriteOnly);
        file.write(serializeFaxData(records));
        file.close();
        store = std::make_unique<FaxStore>();
        store->loadFaxData();
        for (int i = 0; i < kRecipients; ++i)
            recipients.append(QString::number(15550100000LL + i * 17) + QStringLiteral("@Name"));
    }
};

Cabinet& cabinet() {
    static Cabinet c;
    return c;
}

qsizetype lookUpAll(const RecipientHistory& history) {
    const StatusCaptions captions = StatusCaptions::load();
    const HistoryTexts texts = HistoryTexts::load();
    qsizetype warnings = 0;
    for (const QString& entry : cabinet().recipients)
        warnings += historyWarnings(history.lookUp(entry, hashOf(7), kNow), captions, texts).size();
    return warnings;
}

void BM_HistoryShow(benchmark::State& state) {
    const FaxStore& store = *cabinet().store;
    qsizetype warnings = 0;
    for (auto _ : state) {
        const RecipientHistory history(store.inSubmissionOrder());
        warnings = lookUpAll(history);
        benchmark::DoNotOptimize(warnings);
    }
    state.counters["warnings"] = double(warnings);
}
BENCHMARK(BM_HistoryShow)->Unit(benchmark::kMillisecond);

void BM_HistoryIndex(benchmark::State& state) {
    const FaxStore& store = *cabinet().store;
    for (auto _ : state) {
        const RecipientHistory history(store.inSubmissionOrder());
        benchmark::DoNotOptimize(history.numberCount());
    }
}
BENCHMARK(BM_HistoryIndex)->Unit(benchmark::kMillisecond);

void BM_HistoryLookUp100(benchmark::State& state) {
    const RecipientHistory history(cabinet().store->inSubmissionOrder());
    for (auto _ : state)
        benchmark::DoNotOptimize(lookUpAll(history));
}
BENCHMARK(BM_HistoryLookUp100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
