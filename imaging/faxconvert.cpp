#include "imaging/faxconvert.h"

#include "atomicfile.h"
#include "errorreport.h"
#include "errors.h"
#include "imaging/faxwriter.h"
#include "imaging/pagesource.h"
#include "imaging/resampler.h"
#include "imaging/tiffdevice.h"
#include "logging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace faximage;

namespace {

// ---- The conversion ------------------------------------------------------------

struct OutputSize {
    uint32_t width, height;
};

// The fitting rule: no resampling at all when the first page is exactly one fax
// line wide; otherwise every page is fitted into kFaxWidth x H0 keeping its
// aspect ratio, enlarging or shrinking.
OutputSize fitPage(uint32_t w, uint32_t h, uint32_t w0, uint32_t h0) {
    if (w0 == uint32_t(kFaxWidth))
        return {w, h};
    const double s = std::min(double(kFaxWidth) / w, double(h0) / h);
    const auto ow = uint32_t(std::clamp<double>(std::round(w * s), 1, kFaxWidth));
    const auto oh = uint32_t(std::clamp<double>(std::round(h * s), 1, kMaxPageSide));
    return {ow, oh};
}

// The resolution a resampled page really has: each axis scaled as its pixels
// were, so the page keeps its physical size (a 300 dpi A4 page made 1728 pixels
// wide is about 209 dpi, still 8.27 inches wide). A page without a resolution
// stays without one.
Resolution scaledResolution(const PageInfo& page, OutputSize size) {
    Resolution res = page.res;
    if (res.known) {
        res.x = float(double(res.x) * size.width / page.width);
        res.y = float(double(res.y) * size.height / page.height);
    }
    return res;
}

// Thrown between pages when the caller asked the conversion to stop.
struct ConversionStopped {};

// Converts the source's current page, described by page, into out as page
// number of total; w0 x h0 is the first page's size.
void convertPage(PageSource& src, const PageInfo& page, uint32_t w0, uint32_t h0, FaxWriter& out,
                 Filter filter, int number, int total) {
    const OutputSize size = fitPage(page.width, page.height, w0, h0);
    out.beginPage(size.width, size.height, scaledResolution(page, size), number, total);
    uint8_t* buf = out.rowBuffer();
    if (size.width == page.width && size.height == page.height) {
        for (uint32_t y = 0; y < page.height; ++y) {
            uint8_t* row = src.nextRow();
            if (page.bilevel) {
                out.writeRow(row);
            } else {
                std::memset(buf, 0, (page.width + 7) / 8);
                for (uint32_t x = 0; x < page.width; ++x)
                    if (row[x] < 128)
                        buf[x >> 3] |= uint8_t(0x80 >> (x & 7));
                out.writeRow(buf);
            }
        }
    } else {
        double blackFraction = 0.5;
        if (filter == Filter::Area) {
            // A one-pixel stroke covers at least half a pixel's share of some
            // output pixel: keep it black.
            const double s =
                std::min(double(size.width) / page.width, double(size.height) / page.height);
            blackFraction = std::clamp(0.45 * s, 0.2, 0.5);
        }
        Resampler resampler(src, page, size.width, size.height, filter, blackFraction);
        for (uint32_t y = 0; y < size.height; ++y) {
            resampler.row(y, buf);
            out.writeRow(buf);
        }
    }
    out.endPage();
}

void convertPages(PageSource& src, FaxWriter& out, Filter filter,
                  const std::atomic<bool>* stop = nullptr) {
    PageInfo page;
    if (!src.nextPage(page))
        fail(QStringLiteral("The image has no page"));
    const uint32_t w0 = page.width, h0 = page.height;
    const int total = src.pageCountHint();
    int number = 0;
    do {
        convertPage(src, page, w0, h0, out, filter, number, total);
        ++number;
        if (stop && stop->load())
            throw ConversionStopped{};
    } while (src.nextPage(page));
}

// ---- Pages of a TIFF file converted in parallel ---------------------------------
//
// The pages of a TIFF file do not depend on one another: each of a few workers
// reads the file with a reader of its own and converts every n-th page into a
// one-page fax image in memory; the calling thread copies each page's coded
// strip into the target in page order. A worker does not start a page more
// than kAhead pages past the last one written, so memory stays a few coded
// pages whatever the page count. The target holds what the serial conversion
// writes, page for page; the first page that fails fails the conversion, with
// the same message.

// Threads for a file of this many pages: one (the serial conversion) on a
// single core or for a single page.
int conversionThreads(int pages) {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(std::min(cores, pages), 1, 4);
}

struct CodedPage {
    uint32_t width = 0, height = 0;
    Resolution res;
    QByteArray strip;
};

// Converts the source's current page into a one-page fax image in memory and
// takes its one coded strip out of it.
CodedPage codePage(PageSource& src, const PageInfo& page, uint32_t w0, uint32_t h0, Filter filter,
                   int number, int total, const QString& name) {
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        FaxWriter writer(buffer, name);
        convertPage(src, page, w0, h0, writer, filter, number, total);
        writer.close();
    }
    buffer.seek(0);
    TiffDiagnostics diag;
    const TiffPtr t = openTiff(buffer, "r", diag, name);
    uint64_t* counts = nullptr;
    if (!t || TIFFNumberOfStrips(t.get()) != 1 ||
        !TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        failTiff(diag, QStringLiteral("Unable to write to %1").arg(name));
    CodedPage coded;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &coded.width);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &coded.height);
    coded.res = scaledResolution(page, fitPage(page.width, page.height, w0, h0));
    coded.strip.resize(qsizetype(counts[0]));
    if (TIFFReadRawStrip(t.get(), 0, coded.strip.data(), tmsize_t(counts[0])) !=
        tmsize_t(counts[0]))
        failTiff(diag, QStringLiteral("Unable to write to %1").arg(name));
    return coded;
}

class ParallelTiffConversion {
public:
    ParallelTiffConversion(const QString& file, int threads, Filter filter)
        : m_file(file), m_threads(threads), m_filter(filter) {}

    ~ParallelTiffConversion() {
        {
            std::lock_guard lock(m_mutex);
            m_abort = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }

    void run(FaxWriter& out, const std::atomic<bool>* stop) {
        for (int k = 0; k < m_threads; ++k)
            m_workers.emplace_back([this, k] { work(k); });
        for (int number = 0;; ++number) {
            Outcome outcome;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_done.count(number) > 0; });
                outcome = std::move(m_done[number]);
                m_done.erase(number);
            }
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            if (!outcome.page) {
                if (number == 0)
                    fail(QStringLiteral("The image has no page"));
                return;
            }
            const CodedPage& p = *outcome.page;
            out.writeCodedPage(p.width, p.height, p.res, number, outcome.total, p.strip);
            {
                std::lock_guard lock(m_mutex);
                m_written = number + 1;
            }
            m_changed.notify_all();
            if (stop && stop->load())
                throw ConversionStopped{};
        }
    }

private:
    static constexpr int kAheadPerThread = 2;

    struct Outcome {
        std::optional<CodedPage> page; // none: the file has no such page
        int total = 0;                 // the file's page count
        std::exception_ptr error;
    };

    void post(int number, Outcome outcome) {
        {
            std::lock_guard lock(m_mutex);
            m_done[number] = std::move(outcome);
        }
        m_changed.notify_all();
    }

    // Pages first, first + n, first + 2n, ... until the file ends, a page
    // fails or the conversion is given up.
    void work(int first) {
        int number = first;
        try {
            QFile file(m_file);
            if (!file.open(QIODevice::ReadOnly))
                fail(QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(QDir::toNativeSeparators(m_file), file.errorString()));
            const std::unique_ptr<PageSource> src = openTiffPages(file, m_file);
            PageInfo page;
            if (!src->nextPage(page)) {
                post(number, Outcome{});
                return;
            }
            const uint32_t w0 = page.width, h0 = page.height;
            const int total = src->pageCountHint();
            int at = 0; // the page src is on
            for (;; number += m_threads) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] {
                        return m_abort || number < m_written + kAheadPerThread * m_threads;
                    });
                    if (m_abort)
                        return;
                }
                bool found = true;
                while (found && at < number - 1) {
                    found = src->skipPage();
                    ++at;
                }
                if (found && at < number) {
                    found = src->nextPage(page);
                    ++at;
                }
                if (!found) {
                    post(number, Outcome{std::nullopt, total, {}});
                    return;
                }
                post(number, Outcome{codePage(*src, page, w0, h0, m_filter, number, total, m_file),
                                     total,
                                     {}});
            }
        } catch (...) {
            post(number, Outcome{std::nullopt, 0, std::current_exception()});
        }
    }

    const QString m_file;
    const int m_threads;
    const Filter m_filter;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Outcome> m_done; // pages converted, waiting for the writer (guarded)
    int m_written = 0;             // pages written (guarded)
    bool m_abort = false;          // (guarded)
};

void reportFailure(const char* what) {
    try {
        throw;
    } catch (const std::exception& e) {
        qCInfo(lcImage) << what << "failed:" << e.what();
        WriteErrorReport(e);
    } catch (...) {
        const AppError e(QStringLiteral("Unknown error"));
        WriteErrorReport(e);
    }
}

} // namespace

namespace {

// The file route; throws AppError, or ConversionStopped once stop is set.
void convertFile(const QString& source, const QString& target, const std::atomic<bool>* stop) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open file \"%1\". %2")
                 .arg(QDir::toNativeSeparators(source), in.errorString()));
    std::unique_ptr<PageSource> src;
    int threads = 1;
    if (looksLikeTiff(in.peek(4))) {
        src = openTiffPages(in, source);
        threads = conversionThreads(src->pageCountHint());
    } else {
        in.close();
        src = openImagePages(source);
    }
    writeFileAtomically(target, [&](QIODevice& dev) {
        FaxWriter writer(dev, target);
        if (threads > 1)
            ParallelTiffConversion(source, threads, Filter::Area).run(writer, stop);
        else
            convertPages(*src, writer, Filter::Area, stop);
        writer.close();
    });
    qCDebug(lcImage) << "converted" << source << "to" << target;
}

// The intake's form of the file route: false for a failure (reported) or a stop.
bool convertFileReporting(const QString& source, const QString& target,
                          const std::atomic<bool>* stop) {
    try {
        convertFile(source, target, stop);
        return true;
    } catch (const ConversionStopped&) {
        qCDebug(lcImage) << "conversion of" << source << "stopped";
        return false;
    } catch (...) {
        reportFailure("ConvertFaxFile");
        return false;
    }
}

} // namespace

void convertToFaxFile(const QString& source, const QString& target) {
    convertFile(source, target, nullptr);
}

QByteArray convertToFaxImage(const QByteArray& image) {
    QBuffer in;
    in.setData(image);
    in.open(QIODevice::ReadOnly);
    std::unique_ptr<PageSource> src = openSource(in, QStringLiteral("stream"), QString());
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::ReadWrite);
    {
        FaxWriter writer(out, QStringLiteral("stream"));
        convertPages(*src, writer, Filter::Triangle);
        writer.close();
    }
    return result;
}

bool ConvertFaxFile(const QString& SourceFile, const QString& TargetFile) {
    return convertFileReporting(SourceFile, TargetFile, nullptr);
}

bool ConvertFaxFileUntilStopped(const QString& SourceFile, const QString& TargetFile,
                                const std::atomic<bool>& stop) {
    return convertFileReporting(SourceFile, TargetFile, &stop);
}

bool ConvertFaxStream(const QByteArray& Source, QByteArray& Target) {
    try {
        Target.append(convertToFaxImage(Source));
        return true;
    } catch (...) {
        reportFailure("ConvertFaxStream");
        return false;
    }
}

bool ConvertFaxStream(QIODevice& Source, QIODevice& Target) {
    try {
        const QByteArray result = convertToFaxImage(Source.readAll());
        if (Target.write(result) != result.size())
            fail(QStringLiteral("Unable to write the fax image to the stream"));
        return true;
    } catch (...) {
        reportFailure("ConvertFaxStream");
        return false;
    }
}
