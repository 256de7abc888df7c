#pragma once
// Documents the user sends from the program ("Send a document..." and files
// dropped on the cabinet) take the road of a printed document: they become one
// print job, which the intake converts and the pick-up opens in the Send Fax
// dialog with its check.
//
// On Linux the documents are rendered as faxdesk-print renders them (PDF,
// PostScript, UTF-8 text, PNG, JPEG, BMP, GIF and TIFF images) into one job of
// the user's print spool; several files make one fax of all their pages, in
// order. On Windows the program has no renderer: TIFF, PNG, JPEG and BMP images
// are taken through the program's image readers, one job per file, and any other
// kind (a PDF among them) is refused with a message that names the fax printer.
// Free of widgets.

#include <QString>
#include <QStringList>

#include <atomic>

// The file dialog's filter of the kinds above.
QString documentFileFilter();

// Throws AppError with a message that names the file when it is missing, not a
// file (a folder), empty, or larger than maxBytes.
void checkDocumentFile(const QString& file, qint64 maxBytes);

// True when a path handed to faxdesk on its command line (Send to, Open With,
// a script) names a document to send rather than a driver info file: the file
// exists and is not a small ini file whose [TIFF] File0 names the rendered
// image. A missing path stays a driver info file, as the intake always took it.
bool isDocumentToSend(const QString& path);

// Makes the job of `files` and returns the driver info file to hand to the
// intake (claimed already, when it lies in the print spool). May take seconds
// (rendering): call it on a worker thread; `stop` set ends it early. Throws
// AppError with a message for the user when a file cannot be sent (missing, a
// folder, empty, unreadable, of a kind that cannot be sent, too large); nothing
// of the job is left behind then.
QString makeDocumentJob(const QStringList& files, const std::atomic_bool& stop);
