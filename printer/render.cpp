#include "render.h"

#include "errors.h"
#include "filebytes.h"
#include "imaging/tiffpages.h"
#include "textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <QDeadlineTimer>

#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Qt's own readers for these formats are built in; TIFF goes through libtiff.
bool startsWith(const QByteArray& head, QByteArrayView magic) {
    return head.startsWith(magic);
}

bool isTiff(const QByteArray& head) {
    return startsWith(head, "II*\0"_ba) || startsWith(head, "MM\0*"_ba) ||
           startsWith(head, "II+\0"_ba) || startsWith(head, "MM\0+"_ba);
}

// "BM" alone starts many texts ("BMW quarterly report"): a bitmap also has an
// info header of one of the known sizes after its 14-byte file header.
bool isBmp(const QByteArray& head) {
    if (head.size() < 18 || !startsWith(head, "BM"_ba))
        return false;
    const auto byte = [&head](int i) { return static_cast<quint32>(static_cast<uchar>(head[i])); };
    const quint32 infoSize = byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24;
    for (const quint32 known : {12U, 16U, 40U, 52U, 56U, 64U, 108U, 124U})
        if (infoSize == known)
            return true;
    return false;
}

bool isImage(const QByteArray& head) {
    return startsWith(head, "\x89PNG\r\n\x1a\n"_ba) || startsWith(head, "\xFF\xD8\xFF"_ba) ||
           startsWith(head, "GIF87a"_ba) || startsWith(head, "GIF89a"_ba) || isBmp(head) ||
           isTiff(head);
}

QString displayName(const QString& file) {
    return QFileInfo(file).fileName();
}

// Why a document could not be read, in words that do not repeat its path.
QString readFailure(FileBytes::Error error) {
    switch (error) {
    case FileBytes::Error::NotFound:
        return u"the file does not exist"_s;
    case FileBytes::Error::NotAFile:
        return u"it is not a file"_s;
    default:
        return u"it cannot be opened or read"_s;
    }
}

// How messages name the n-th document: the name the caller gave, else its file name.
QString documentName(const QStringList& files, qsizetype index, const RenderOptions& options) {
    if (index < options.documentNames.size() && !options.documentNames[index].isEmpty())
        return options.documentNames[index];
    return displayName(files[index]);
}

QPageSize paperSize(const QString& paper) {
    return QPageSize(paper == u"letter"_s ? QPageSize::Letter : QPageSize::A4);
}

// A PDF writer for our own pages: 300 dpi, 15 mm margins.
std::unique_ptr<QPdfWriter> newPdf(const QString& path, const RenderOptions& options) {
    auto pdf = std::make_unique<QPdfWriter>(path);
    pdf->setPageSize(paperSize(options.paper));
    pdf->setResolution(300);
    pdf->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    pdf->setCreator(u"faxdesk-print"_s);
    return pdf;
}

// ---- Text ------------------------------------------------------------------------

QString readText(const QString& file, const RenderLimits& limits) {
    const FileBytes read = readFileBytes(file, limits.maxTextBytes);
    if (read.error == FileBytes::Error::TooLarge)
        throw AppError(u"%1 is a text of more than %2 MiB: refused"_s.arg(
            displayName(file), QString::number(limits.maxTextBytes / (1024 * 1024))));
    if (!read.ok())
        throw AppError(u"Cannot read %1: %2"_s.arg(displayName(file), readFailure(read.error)));
    const QByteArray& bytes = read.bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw AppError(u"%1 is not UTF-8 text"_s.arg(displayName(file)));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString expandTabs(const QString& line) {
    QString out;
    out.reserve(line.size());
    for (const QChar c : line) {
        if (c == u'\t')
            out += QString(8 - out.size() % 8, u' ');
        else
            out += c;
    }
    return out;
}

void layoutText(const QString& file, const QString& pdfPath, const RenderOptions& options) {
    QString text = readText(file, options.limits);
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');

    auto pdf = newPdf(pdfPath, options);
    QPainter painter(pdf.get());
    QFont font(u"DejaVu Sans Mono"_s);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(10);
    painter.setFont(font);
    const QFontMetricsF fm(font, pdf.get());
    const QRectF area(QPointF(0, 0), QSizeF(pdf->width(), pdf->height()));
    const int columns = std::max(1, static_cast<int>(area.width() / fm.horizontalAdvance(u'M')));
    const int rows = std::max(1, static_cast<int>(area.height() / fm.lineSpacing()));

    int page = 1;
    int row = 0;
    auto newPage = [&] {
        if (++page > options.limits.maxPages)
            throw AppError(u"%1 makes more than %2 pages: refused"_s.arg(
                displayName(file), QString::number(options.limits.maxPages)));
        pdf->newPage();
        row = 0;
    };
    const QStringList pages = text.split(u'\f');
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            newPage();
        QStringList lines = pages[p].split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString& raw : std::as_const(lines)) {
            const QString line = expandTabs(raw);
            // A long line wraps; an empty line still takes its row.
            qsizetype at = 0;
            do {
                if (row == rows)
                    newPage();
                painter.drawText(
                    QPointF(area.left(), area.top() + fm.ascent() + row * fm.lineSpacing()),
                    line.mid(at, columns));
                ++row;
                at += columns;
            } while (at < line.size());
        }
    }
    painter.end();
}

// ---- Images ----------------------------------------------------------------------

// Every page of a TIFF, decoded by libtiff (Qt has no TIFF reader of its own).
template <typename F>
void forEachTiffPage(const QString& file, const RenderLimits& limits, F&& page) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(QFile::encodeName(file).constData(), "r"),
                                               [](TIFF* t) {
                                                   if (t)
                                                       TIFFClose(t);
                                               });
    if (!tif)
        throw AppError(u"%1 is a damaged TIFF image"_s.arg(displayName(file)));
    int index = 0;
    do {
        if (++index > limits.maxPages)
            throw AppError(u"%1 has more than %2 pages: refused"_s.arg(
                displayName(file), QString::number(limits.maxPages)));
        uint32_t w = 0, h = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
        if (w == 0 || h == 0 || static_cast<qint64>(w) * h > limits.maxImagePixels)
            throw AppError(
                u"%1: page %2 is empty or too large"_s.arg(displayName(file)).arg(index));
        QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888);
        if (image.isNull() ||
            !TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t*>(image.bits()),
                                       ORIENTATION_TOPLEFT, 0))
            throw AppError(u"%1: page %2 cannot be read"_s.arg(displayName(file)).arg(index));
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
        const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1000.0 / 25.4;
        if (xres > 0 && yres > 0) {
            image.setDotsPerMeterX(static_cast<int>(xres * perMetre));
            image.setDotsPerMeterY(static_cast<int>(yres * perMetre));
        }
        page(image);
    } while (TIFFReadDirectory(tif.get()));
}

template <typename F>
void forEachImagePage(const QString& file, const QByteArray& head, const RenderLimits& limits,
                      F&& page) {
    if (isTiff(head)) {
        forEachTiffPage(file, limits, page);
        return;
    }
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(static_cast<int>(limits.maxImagePixels * 4 / (1024 * 1024)));
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(
            u"%1 cannot be read as an image: %2"_s.arg(displayName(file), reader.errorString()));
    page(image);
}

void placeImages(const QString& file, const QByteArray& head, const QString& pdfPath,
                 const RenderOptions& options) {
    auto pdf = newPdf(pdfPath, options);
    QPainter painter;
    bool first = true;
    forEachImagePage(file, head, options.limits, [&](const QImage& image) {
        if (first) {
            if (!painter.begin(pdf.get()))
                throw AppError(u"Cannot write the page of %1"_s.arg(displayName(file)));
            first = false;
        } else {
            pdf->newPage();
        }
        // At its own size when it fits on the page (72 dpi when it names none),
        // else scaled down to fit; at the top, centred across.
        const QSizeF area(pdf->width(), pdf->height());
        const double dpmX = image.dotsPerMeterX() > 100 ? image.dotsPerMeterX() : 72 / 0.0254;
        const double dpmY = image.dotsPerMeterY() > 100 ? image.dotsPerMeterY() : 72 / 0.0254;
        const double metresToDots = pdf->resolution() / 0.0254;
        QSizeF size(image.width() / dpmX * metresToDots, image.height() / dpmY * metresToDots);
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((area.width() - size.width()) / 2, 0), size), image);
    });
    painter.end();
}

// ---- Ghostscript -----------------------------------------------------------------

QString ghostscript() {
    QString gs = QStandardPaths::findExecutable(u"gs"_s);
    if (gs.isEmpty())
        throw AppError(u"Ghostscript (gs) is not installed"_s);
    return gs;
}

// The last line Ghostscript wrote that says what went wrong.
QString ghostscriptError(const QByteArray& output) {
    const QStringList lines = QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines[i].trimmed();
        if (line.contains(u"rror"_s) || line.contains(u"assword"_s) || line.contains(u"annot"_s))
            return line.left(200);
    }
    return lines.isEmpty() ? QString() : lines.last().trimmed().left(200);
}

// In the child between fork and exec: only async-signal-safe calls.
// Every inherited descriptor from 3 up is closed at exec (a backend inherits
// the scheduler's back-channel and side-channel), the child dies with the
// process that waits for it, and its resources are bounded.
// A bound that cannot be set ends the child before Ghostscript runs: a
// bound that silently does not apply would be a hole.
[[noreturn]] void refuseUnboundedChild() {
    static constexpr char kWhy[] = "faxdesk: cannot bound Ghostscript's resources\n";
    if (::write(2, kWhy, sizeof kWhy - 1) < 0) {
        // Ghostscript's exit code says enough.
    }
    ::_exit(127);
}

void confineGhostscriptChild(pid_t parent, rlim_t fileLimit, rlim_t cpuLimit) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit open{};
        const int last = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur < 65536
                             ? static_cast<int>(open.rlim_cur)
                             : 65536;
        for (int fd = 3; fd < last; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        refuseUnboundedChild();
    if (::getppid() != parent) // the parent ended before the line above
        ::_exit(127);
    const rlimit file{fileLimit, fileLimit};
    const rlimit cpu{cpuLimit, cpuLimit};
    // At most 4 GiB, and never more than the caller itself may have.
    rlimit as{};
    rlim_t memory = rlim_t(4) * 1024 * 1024 * 1024;
    if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_max < memory)
        memory = as.rlim_max;
    as = {memory, memory};
    if (::setrlimit(RLIMIT_FSIZE, &file) != 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0 ||
        ::setrlimit(RLIMIT_AS, &as) != 0)
        refuseUnboundedChild();
}

// What Ghostscript said, bounded: only the last kMessageTail bytes are kept,
// so a document that floods its messages costs no memory. Its output is read
// as it comes, one pipe's worth at a time.
constexpr qsizetype kMessageTail = 64 * 1024;

void keepTail(QByteArray& tail, const QByteArray& more) {
    tail += more.right(kMessageTail);
    if (tail.size() > kMessageTail)
        tail.remove(0, tail.size() - kMessageTail);
}

// The environment Ghostscript runs in: an allow-list of the caller's (nothing
// that could switch -dSAFER off, such as GS_OPTIONS, and no secret such as a
// print job's password), and the private work folder as its temporary folder.
QProcessEnvironment ghostscriptEnvironment(const QString& workFolder) {
    static const QStringList kAllowed{u"PATH"_s,     u"HOME"_s,        u"USER"_s,
                                      u"LOGNAME"_s,  u"LANG"_s,        u"LC_ALL"_s,
                                      u"LC_CTYPE"_s, u"LC_MESSAGES"_s, u"TZ"_s};
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const QString& key : kAllowed)
        if (system.contains(key))
            env.insert(key, system.value(key));
    const QString temporary = QFileInfo(workFolder).absoluteFilePath();
    for (const QString& key : {u"TMPDIR"_s, u"TMP"_s, u"TEMP"_s})
        env.insert(key, temporary);
    return env;
}

// Ghostscript's messages name the files it was given, some of which are our
// own intermediate PDFs: they name the user's documents instead.
QByteArray withDocumentNames(QByteArray log, const QStringList& inputs, const QStringList& names) {
    for (qsizetype i = 0; i < inputs.size() && i < names.size(); ++i)
        log.replace(QFile::encodeName(QFileInfo(inputs[i]).absoluteFilePath()),
                    names[i].toLocal8Bit());
    return log;
}

// Runs Ghostscript; returns what it wrote (its warnings) on success.
// `workFolder` is its temporary folder: with -dSAFER, Ghostscript may read and
// write in the temporary folder, so it gets the job's private one and nothing
// shared such as /tmp.
QByteArray runGhostscript(const QStringList& inputs, const QStringList& names,
                          const QString& target, const QString& workFolder,
                          const RenderOptions& options) {
    const RenderLimits& limits = options.limits;
    QString output = target;
    output.replace(u'%', u"%%"_s); // '%' starts a page-number format in OutputFile
    QStringList args{u"-dSAFER"_s, u"-dBATCH"_s, u"-dNOPAUSE"_s, u"-dNOPROMPT"_s, u"-dQUIET"_s,
                     u"-sDEVICE=tiffg4"_s, u"-r204x196"_s, u"-sPAPERSIZE="_s + options.paper,
                     u"-dFIXEDMEDIA"_s, u"-dFitPage"_s, u"-dPDFFitPage"_s,
                     // Rendering stops one page past the limit, which tells "too long" apart.
                     u"-dLastPage="_s + QString::number(limits.maxPages + 1),
                     u"-sOutputFile="_s + output};
    for (const QString& in : inputs)
        args.append(QFileInfo(in).absoluteFilePath()); // starts with '/': never a switch

    QProcess gs;
    gs.setProcessEnvironment(ghostscriptEnvironment(workFolder));
    gs.setStandardInputFile(QProcess::nullDevice());
    gs.setProcessChannelMode(QProcess::MergedChannels);
    const rlim_t fileLimit = static_cast<rlim_t>(limits.maxOutputBytes);
    const rlim_t cpuLimit = static_cast<rlim_t>(limits.timeoutSeconds) + 5;
    const pid_t parent = ::getpid();
    gs.setChildProcessModifier(
        [parent, fileLimit, cpuLimit] { confineGhostscriptChild(parent, fileLimit, cpuLimit); });
    gs.start(ghostscript(), args);
    if (!gs.waitForStarted(10000))
        throw AppError(u"Ghostscript cannot be started: %1"_s.arg(gs.errorString()));
    const QDeadlineTimer deadline(std::chrono::seconds(limits.timeoutSeconds));
    const auto stop = [&gs](const QString& why) {
        gs.kill();
        gs.waitForFinished(5000);
        throw AppError(why);
    };
    QByteArray tail;
    qint64 messageBytes = 0;
    while (gs.state() != QProcess::NotRunning) {
        gs.waitForReadyRead(100);
        const QByteArray more = gs.readAll();
        messageBytes += more.size();
        keepTail(tail, more);
        if (messageBytes > limits.maxMessageBytes)
            stop(u"The document makes Ghostscript write more than %1 of messages: refused"_s.arg(
                byteCountText(limits.maxMessageBytes)));
        if (options.stopRequested && options.stopRequested())
            stop(u"Rendering was stopped"_s);
        if (deadline.hasExpired())
            stop(u"Rendering took longer than %1 s: stopped"_s.arg(limits.timeoutSeconds));
    }
    keepTail(tail, gs.readAll());
    QByteArray log = withDocumentNames(tail, inputs, names);
    if (gs.exitStatus() != QProcess::NormalExit) {
        throw AppError(QFileInfo(target).exists() &&
                               QFileInfo(target).size() >= limits.maxOutputBytes
                           ? u"The rendered fax is larger than %1 MiB: refused"_s.arg(
                                 limits.maxOutputBytes / (1024 * 1024))
                           : u"Ghostscript ended abnormally"_s);
    }
    if (gs.exitCode() != 0) {
        const QString why = ghostscriptError(log);
        throw AppError(why.isEmpty() ? u"Ghostscript cannot render the document"_s
                                     : u"Ghostscript cannot render the document: %1"_s.arg(why));
    }
    return log;
}

// The pages Ghostscript wrote into target; 0 when it wrote no readable TIFF
// (it ends well also when it could not open a document).
int renderedPages(const QString& target) {
    try {
        return CountTiffPages(target);
    } catch (const AppError&) {
        return 0;
    }
}

} // namespace

DocumentKind detectDocumentKind(const QByteArray& head) {
    if (head.startsWith("%PDF-"))
        return DocumentKind::Pdf;
    if (head.startsWith("%!") || head.startsWith("\x04%!") || head.startsWith("\xC5\xD0\xD3\xC6"))
        return DocumentKind::PostScript;
    if (isImage(head))
        return DocumentKind::Image;
    if (head.contains('\0'))
        return DocumentKind::Unknown;
    // Valid UTF-8 up to a character the 4 KiB cut may have split.
    QByteArray probe = head;
    for (int cut = 0; cut < 4; ++cut) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(probe); // decoding happens on conversion
        if (!utf8.hasError())
            return DocumentKind::Text;
        if (probe.isEmpty())
            break;
        probe.chop(1);
    }
    return DocumentKind::Unknown;
}

int renderDocuments(const QStringList& files, const QString& target, const QString& workFolder,
                    const RenderOptions& options) {
    if (files.isEmpty())
        throw AppError(u"No document to print"_s);
    QStringList inputs;
    QStringList names; // of the documents, one per input
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        const QString name = documentName(files, i, options);
        QFile f(file);
        if (!QFileInfo(file).isFile())
            throw AppError(u"%1: no such file"_s.arg(file));
        if (!f.open(QIODevice::ReadOnly))
            throw AppError(u"Cannot read %1: %2"_s.arg(file, f.errorString()));
        const QByteArray head = f.read(4096);
        f.close();
        const QString pdf = workFolder + u"/part-"_s + QString::number(i + 1) + u".pdf"_s;
        switch (detectDocumentKind(head)) {
        case DocumentKind::Pdf:
        case DocumentKind::PostScript:
            inputs.append(file);
            break;
        case DocumentKind::Text:
            layoutText(file, pdf, options);
            inputs.append(pdf);
            break;
        case DocumentKind::Image:
            placeImages(file, head, pdf, options);
            inputs.append(pdf);
            break;
        case DocumentKind::Unknown:
            throw AppError(u"%1 is not a PDF, PostScript, UTF-8 text or image file"_s.arg(name));
        }
        names.append(name);
    }

    QFile::remove(target);
    try {
        const QByteArray log = runGhostscript(inputs, names, target, workFolder, options);
        const int pages = renderedPages(target);
        if (pages == 0) {
            // Ghostscript ends well also when it could not open a document.
            if (log.contains("password"))
                throw AppError(u"The document is protected by a password: it cannot be faxed"_s);
            const QString why = ghostscriptError(log);
            throw AppError(why.isEmpty() ? u"The document has no page to fax"_s
                                         : u"The document has no page to fax: %1"_s.arg(why));
        }
        if (pages > options.limits.maxPages)
            throw AppError(
                u"The document has more than %1 pages: refused"_s.arg(options.limits.maxPages));
        return pages;
    } catch (...) {
        QFile::remove(target);
        throw;
    }
}
