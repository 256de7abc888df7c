// Time to draw one cover page and turn it into the form the send exchange
// uploads: render, BMP stream, and (when the fax conversion is built in) the
// conversion of that stream to a one-page fax TIFF.
//
//   faxdesk_cover_bench [--benchmark_filter=...]
// Uses the installation data beside the executable (dib/, ini/).

#include "bmpimage.h"
#include "covernote.h"
#include "coverrender.h"
#include "roots.h"

#if __has_include("faxconvert.h")
#include "imaging/faxconvert.h"
#define FAXDESK_HAVE_FAXCONVERT 1
#endif

#include <QCoreApplication>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Fixed data for one sample page, so repeated runs draw the same content.
CoverPageData sampleData() {
    CoverPageData d;
    d.to = QStringLiteral("Ada Lovelace");
    d.toFax = QStringLiteral("4420794601234");
    d.from = QStringLiteral("Charles Babbage");
    d.fromFax = QStringLiteral("442079460999");
    d.subject = QStringLiteral("Analytical engine: revised drawings");
    d.company = QStringLiteral("Difference Works Ltd");
    d.fromEmail = QStringLiteral("charles@example.com");
    d.companyLine = QStringLiteral("www.telvanta.example");
    d.documentPages = 3;
    d.note = {QStringLiteral("Please find the revised plates attached."),
              QStringLiteral("The mill now takes fifty digits."),
              QStringLiteral("Call me when they arrive.")};
    // Runs after the note is assigned, since that assignment replaces the whole list and would
    // drop whatever the call had put in it.
    appendCoverNoteEndLine(d.note);
    return d;
}

// The argument, 1 to 3, goes to RenderCoverPage as its first parameter. The data is built before
// the loop and stays out of the timing.
void BM_RenderCoverPage(benchmark::State& state) {
    const CoverPageData data = sampleData();
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderCoverPage(int(state.range(0)), data));
}
BENCHMARK(BM_RenderCoverPage)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The page is rendered once before the loop, so the figure covers the BMP encoding alone.
void BM_CoverPageBmp(benchmark::State& state) {
    const QImage page = RenderCoverPage(1, sampleData());
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeBmp(page));
}
BENCHMARK(BM_CoverPageBmp)->Unit(benchmark::kMillisecond);

// Render and encoding are timed as one step; the rendered image is a temporary that lives just
// long enough to be encoded.
void BM_RenderAndBmp(benchmark::State& state) {
    const CoverPageData data = sampleData();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeBmp(RenderCoverPage(1, data)));
}
BENCHMARK(BM_RenderAndBmp)->Unit(benchmark::kMillisecond);

#ifdef FAXDESK_HAVE_FAXCONVERT
// The whole chain in one iteration: render, BMP, fax TIFF.
void BM_RenderBmpAndConvert(benchmark::State& state) {
    const CoverPageData data = sampleData();
    qsizetype tiffBytes = 0;
    for (auto _ : state) {
        const QByteArray tiff = convertToFaxImage(encodeBmp(RenderCoverPage(1, data)));
        benchmark::DoNotOptimize(tiff);
        // Overwritten on each pass, so the counter reports the size from the last iteration, not a
        // sum.
        tiffBytes = tiff.size();
    }
    state.counters["tiff_bytes"] = double(tiffBytes);
}
BENCHMARK(BM_RenderBmpAndConvert)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QGuiApplication is constructed, so it must be set before that.
    // A platform the caller has already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // applicationDirPath() needs the application object, so this follows its construction.
    const QString program = QCoreApplication::applicationDirPath();
    setRoots(program, program, program);
    // Done ahead of the benchmarks, so this call is not part of a measured iteration.
    ensureCoverFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
