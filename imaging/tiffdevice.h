#pragma once
// libtiff on a QIODevice, and how the fax image operations fail (part of the
// fax image operations, whose interfaces are faxconvert.h and tiffpages.h).

#include <QByteArray>
#include <QString>

#include <tiffio.h>

#include <memory>

class QIODevice;

namespace faximage {

// Collects libtiff's messages for one handle, so a failure carries libtiff's
// own text instead of going to stderr.
struct TiffDiagnostics {
    QString lastError;
};

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// A libtiff handle on dev (mode as for TIFFOpen); its messages go to diag.
// Null when libtiff cannot open it.
TiffPtr openTiff(QIODevice& dev, const char* mode, TiffDiagnostics& diag, const QString& name);

// AppError of the class EFaxImageError.
[[noreturn]] void fail(const QString& message);
// The same, with libtiff's last message for the handle after what.
[[noreturn]] void failTiff(const TiffDiagnostics& diag, const QString& what);

// A TIFF header at the start of head ("II*", "MM*", BigTIFF too).
bool looksLikeTiff(const QByteArray& head);
// Refuses an empty page, and one over kMaxPageSide or kMaxPagePixels.
void checkPageSize(quint64 w, quint64 h);

} // namespace faximage
