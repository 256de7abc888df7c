#pragma once
// Renders documents into one fax-resolution TIFF: the printer driver's work.
//
// PDF and PostScript go to Ghostscript as they are. Plain text (UTF-8) is laid
// out by our own simple layout (monospaced DejaVu, tabs to 8 columns, long
// lines wrapped, a form feed starts a page) into a PDF; images (PNG, JPEG, BMP,
// GIF and multi-page TIFF) are placed one per page into a PDF; then
// Ghostscript renders everything in one run. The kind of a file is told by its
// content, never by its name.
//
// Ghostscript runs with -dSAFER, its arguments handed over as a list (no
// shell), every file name absolute (so none can start with "-" or "@"), an
// environment from an allow-list (no GS_* variable, no secret of the caller),
// standard input empty, TMPDIR, TMP and
// TEMP set to the private work folder (-dSAFER lets a document read and write
// in the temporary folder, which must not be the shared /tmp), no inherited
// descriptor beyond the standard three, killed when its parent ends, and
// bounded: wall time (killed when over), pages (rendering stops after one page
// past the limit and the job is refused), output size (RLIMIT_FSIZE), CPU time
// and address space, and its messages: only their last 64 KiB are kept, and a
// document that makes it write more than maxMessageBytes is refused.

#include <QString>
#include <QStringList>

#include <functional>

enum class DocumentKind { Pdf, PostScript, Text, Image, Unknown };

// The kind of a document from its first bytes (at least 4 KiB when the file
// is that long). Every kind but text is told by its signature at the very
// start; text is valid UTF-8 without NUL bytes.
DocumentKind detectDocumentKind(const QByteArray& head);

struct RenderLimits {
    int maxPages = 200;                          // more pages: refused
    int timeoutSeconds = 120;                    // Ghostscript wall time
    qint64 maxOutputBytes = 256LL * 1024 * 1024; // the TIFF written
    qint64 maxTextBytes = 8LL * 1024 * 1024;     // a text document read
    qint64 maxImagePixels = 100LL * 1000 * 1000; // one image page decoded
    qint64 maxMessageBytes = 16LL * 1024 * 1024; // Ghostscript's messages: more, refused
};

struct RenderOptions {
    QString paper = QStringLiteral("a4"); // "a4" or "letter"
    RenderLimits limits;
    // How messages name the documents, in the order of the files (a name
    // missing or empty: the file name). For a document known to its user by
    // another name than the file's, such as a copy.
    QStringList documentNames;
    // Asked while Ghostscript runs (every 0.1 s): true kills it and refuses the
    // job ("Rendering was stopped").
    std::function<bool()> stopRequested;
};

// Renders `files` in order into a multi-page TIFF at `target` (Group 4,
// 204 x 196 dpi, every page scaled to the paper). `workFolder` holds the
// intermediate PDFs and must be private. Returns the page count. Throws AppError
// with a one-line message that names the file at fault; `target` is then absent.
int renderDocuments(const QStringList& files, const QString& target, const QString& workFolder,
                    const RenderOptions& options);
