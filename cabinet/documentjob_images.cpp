// Documents into a print job where the program has no renderer (Windows): an
// image that the program's image readers take, copied beside the fax images
// with a driver info file that names the copy (the intake deletes both once the
// copy is converted; the user's file stays as it is).

#include "documentjob.h"

#include "correlation.h"
#include "errors.h"
#include "imaging/tiffdevice.h"
#include "inifile.h"
#include "inilang.h"
#include "roots.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {

// The largest image taken: the intake's own bound on a page is far below it.
constexpr qint64 kMaxImageBytes = 512LL * 1024 * 1024;

QString checkedImageKind(const QString& file) {
    checkDocumentFile(file, kMaxImageBytes);
    const QString shown = QDir::toNativeSeparators(file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(TranslatedMessage(Msg::FileCannotBeRead).arg(shown));
    if (f.peek(5) == QByteArrayLiteral("%PDF-"))
        throw AppError(TranslatedMessage(Msg::DocumentIsPdf).arg(shown));
    // Qt base has no TIFF image plugin: a TIFF is known by its header, and the
    // intake reads it through libtiff.
    if (faximage::looksLikeTiff(f.peek(4)))
        return QStringLiteral("tif");
    const QByteArray format = QImageReader::imageFormat(&f);
    for (const char* kind : {"png", "jpeg", "bmp"})
        if (format == kind)
            return QString::fromLatin1(format);
    throw AppError(TranslatedMessage(Msg::NotAnImage).arg(shown));
}

} // namespace

QString documentFileFilter() {
    return fileFilter({{Msg::FilterImages, "*.tif *.tiff *.png *.jpg *.jpeg *.bmp"},
                       {Msg::FilterAllFiles, "*.*"}});
}

QString makeDocumentJob(const QStringList& files, const std::atomic_bool& /*stop*/) {
    if (files.size() != 1)
        throw AppError(TranslatedMessage(Msg::OneImageAtATime));
    const QString kind = checkedImageKind(files.first());
    const QString base = UserFolder() + QStringLiteral("temp/document-") + newCorrelation();
    const QString copy = base + u'.' + kind;
    const QString infoFile = base + QStringLiteral(".ini");
    if (!QFile::copy(files.first(), copy))
        throw AppError(
            TranslatedMessage(Msg::FileCannotBeRead).arg(QDir::toNativeSeparators(files.first())));
    try {
        IniDocument info;
        info.setValue(QStringLiteral("TIFF"), QStringLiteral("File0"), copy);
        info.save(infoFile);
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    return infoFile;
}
