// The pre-flight check beside the conversion, and the page preview's open to
// first page, for each document named:
//   bench_make_pages /tmp/mono10.tif mono 10; bench_make_pages /tmp/mono100.tif mono 100
//   pagecheck_bench /tmp/mono10.tif /tmp/mono100.tif
// Converts the document (time per page), checks every converted page (median
// and longest per page: read back and measured), then opens the preview window
// offscreen five times and times show to the first page on screen.
#include "imaging/faxconvert.h"
#include "imaging/faxpagereader.h"
#include "imaging/pagecheck.h"
#include "pageswindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Show to the first page on screen, in milliseconds (-1: it never came).
double openToFirstPage(const QString& fax) {
    QElapsedTimer t;
    t.start();
    TfrmPages pages;
    pages.openFax(fax);
    pages.show();
    const auto* page = pages.findChild<QLabel*>(QStringLiteral("imgPage"));
    if (!QTest::qWaitFor([&] { return !page->pixmap().isNull(); }, 30000))
        return -1;
    return msSince(t);
}

bool run(const QString& source) {
    QTemporaryDir dir;
    const QString fax = dir.filePath(QStringLiteral("fax.tif"));
    QElapsedTimer t;
    t.start();
    if (!ConvertFaxFile(source, fax))
        return false;
    const double convertMs = msSince(t);

    FaxPageReader reader(fax);
    const int count = reader.pageCount();
    std::vector<double> checkMs;
    int findings = 0;
    for (int i = 0; i < count; ++i) {
        t.restart();
        findings += int(pageFindings(i + 1, measurePage(reader.read(i))).size());
        checkMs.push_back(msSince(t));
    }
    std::vector<double> open;
    for (int i = 0; i < 5; ++i)
        open.push_back(openToFirstPage(fax));
    std::printf("%s: %d pages\n  conversion per page %.1f ms\n", qPrintable(source), count,
                convertMs / count);
    std::printf("  check per page: median %.1f ms, longest %.1f ms (%d findings)\n",
                median(checkMs), *std::max_element(checkMs.begin(), checkMs.end()), findings);
    std::printf("  preview show to first page: median %.1f ms, longest %.1f ms (5 opens)\n",
                median(open), *std::max_element(open.begin(), open.end()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: pagecheck_bench SOURCE.tif... (bench_make_pages makes them)\n");
        return 64;
    }
    for (int i = 1; i < argc; ++i)
        if (!run(QString::fromLocal8Bit(argv[i])))
            return 1;
    return 0;
}
