// The address book window with 20,000 contacts: the time from creating the
// window to the first paint of its grid (file read, sort, rows filled, shown),
// and the parts without a window (reading and sorting) apart, to show what
// dominates. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "abook.h"
#include "addressbook.h"
#include "roots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QTableView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kContacts = 20000;

// A user folder holding an address book of kContacts contacts in file order
// (unsorted, as appending leaves it), made once.
struct Book {
    QTemporaryDir dir;
    Book() {
        setRoots(dir.filePath(QStringLiteral("program")), dir.filePath(QStringLiteral("user")),
                 dir.filePath(QStringLiteral("server")));
        QDir().mkpath(dir.filePath(QStringLiteral("user/address")));
        QStringList lines;
        lines.reserve(kContacts);
        for (int i = 0; i < kContacts; ++i) {
            // Spread the names over the alphabet so sorting has work to do.
            const int k = (i * 7919) % kContacts;
            lines.append(WriteOneRow(QStringLiteral("%1name%2").arg(QChar(u'a' + k % 26)).arg(k),
                                     QStringLiteral("Last%1").arg(k % 977),
                                     QStringLiteral("Company %1 Ltd.").arg(k % 131),
                                     QStringLiteral("1555%1").arg(1000000 + k)));
        }
        AddressBook book;
        for (const QString& line : lines)
            book.append(line);
        book.write();
    }
};
Book& book() {
    static Book b;
    return b;
}

// Sets *painted when the watched widget receives its first paint event.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_AddressBookFirstPaint(benchmark::State& state) {
    book();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TfrmABook window;
        PaintWatch watch;
        window.controls().StringGrid1->viewport()->installEventFilter(&watch);
        window.show();
        while (!watch.painted && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!watch.painted)
            state.SkipWithError("the grid was never painted");
        if (window.rowCount() != kContacts)
            state.SkipWithError("not every contact is in the grid");
        window.hide();
    }
}
BENCHMARK(BM_AddressBookFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadAddressBook(benchmark::State& state) {
    book();
    for (auto _ : state) {
        AddressBook b;
        b.read();
        benchmark::DoNotOptimize(b.lines().size());
    }
}
BENCHMARK(BM_ReadAddressBook)->Unit(benchmark::kMillisecond);

void BM_SortAddressBook(benchmark::State& state) {
    book();
    AddressBook b;
    b.read();
    for (auto _ : state) {
        QStringList lines = b.lines();
        sortAddressLines(lines);
        benchmark::DoNotOptimize(lines.size());
    }
}
BENCHMARK(BM_SortAddressBook)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
