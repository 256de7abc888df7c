// Documents into a print job on Linux: the renderer of faxdesk-print (printer/),
// one spool job of all the files' pages.

#include "documentjob.h"

#include "errors.h"
#include "inilang.h"
#include "printjob.h"
#include "printspool.h"

#include <QFileInfo>

namespace {
// A document larger than this is refused before it is rendered (a fax of the
// renderer's 200 pages is far smaller).
constexpr qint64 kMaxDocumentBytes = 1024LL * 1024 * 1024;
} // namespace

QString documentFileFilter() {
    return fileFilter(
        {{Msg::FilterDocuments, "*.pdf *.ps *.txt *.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff"},
         {Msg::FilterAllFiles, "*"}});
}

QString makeDocumentJob(const QStringList& files, const std::atomic_bool& stop) {
    if (files.isEmpty())
        throw AppError(TranslatedMessage(Msg::NoDocumentGiven));
    RenderOptions options;
    // The printer path's own bounds: pages, time and output size while
    // rendering; here at the start a file that is plainly not a document.
    for (const QString& file : files)
        checkDocumentFile(file, kMaxDocumentBytes);
    options.stopRequested = [&stop] { return stop.load(); };
    SpooledJob job;
    try {
        job = spoolPrintJob(files, options);
    } catch (const AppError& e) {
        // The renderer names the file at fault where it knows it; a document
        // of its own is named here, so the user knows which one failed.
        const QString name = QFileInfo(files.first()).fileName();
        if (files.size() == 1 && !e.message().contains(name))
            throw AppError(QStringLiteral("%1: %2").arg(name, e.message()));
        throw;
    }
    // Claimed at once, so a start-up scan of the spool never takes it in twice.
    if (const std::optional<QString> claimed = claimSpoolJob(job.info))
        return *claimed;
    throw AppError(TranslatedMessage(Msg::FaxJobTaken).arg(files.join(QStringLiteral(", "))));
}
