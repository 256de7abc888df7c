// Contacts taken in from files: a CSV file of 10,000 and 100,000 rows read
// against an address book of 1,000 contacts (file read, decoding, parsing, the
// digit test and the duplicate rule: the work of the import's worker thread),
// the one write that adds 10,000 contacts, and a vCard with a 50 MB photo.
#include "contactimport.h"
#include "roots.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QStringList bookLines() {
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines.append(WriteOneRow(QStringLiteral("Name%1").arg(i), QStringLiteral("Last%1").arg(i),
                                 QString(), QStringLiteral("4930%1").arg(100000 + i)));
    return lines;
}

// A CSV file of rows contacts in a spreadsheet's style: quoted companies,
// numbers with blanks and signs, one row in 100 a duplicate of the row before.
QString csvFile(int rows) {
    const QString path = folder().filePath(QStringLiteral("contacts-%1.csv").arg(rows));
    if (QFile::exists(path))
        return path;
    QByteArray csv = "First Name,Last Name,Company,Business Fax,E-mail\r\n";
    for (int i = 0; i < rows; ++i) {
        const int k = i % 100 == 99 ? i - 1 : i;
        csv += "Anna" + QByteArray::number(k) + ",M\xC3\xBCller" + QByteArray::number(k % 977) +
               ",\"M\xC3\xBCller & Co, Lager " + QByteArray::number(k % 131) + "\",+49 (30) " +
               QByteArray::number(1000000 + k) + ",anna" + QByteArray::number(k) +
               "@example.com\r\n";
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(csv);
    return path;
}

void BM_ImportCsv(benchmark::State& state) {
    const QString path = csvFile(int(state.range(0)));
    const QStringList book = bookLines();
    for (auto _ : state) {
        const ContactImport result = importContactsFile(path, book, TextEncoding::Utf8);
        benchmark::DoNotOptimize(result.added.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportCsv)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddImported(benchmark::State& state) {
    const ContactImport result = importContactsFile(csvFile(10000), {}, TextEncoding::Utf8);
    const QString book = folder().filePath(QStringLiteral("addrs.lst"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(book);
        state.ResumeTiming();
        benchmark::DoNotOptimize(addImportedContacts(result.added, book));
    }
}
BENCHMARK(BM_AddImported)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportVCardWithPhoto(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("photo.vcf"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nPHOTO;ENCODING=b;TYPE=JPEG:");
        const QByteArray folded = "\r\n " + QByteArray(73, 'A');
        for (qint64 written = 0; written < qint64(50) * 1024 * 1024; written += folded.size())
            file.write(folded);
        file.write("\r\nTEL;TYPE=fax:4930123456\r\nEND:VCARD\r\n");
    }
    for (auto _ : state) {
        const ContactImport result = importContactsFile(path, {}, TextEncoding::Utf8);
        benchmark::DoNotOptimize(result.added.size());
    }
}
BENCHMARK(BM_ImportVCardWithPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
