#include "documentjob.h"

#include "errors.h"
#include "inilang.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A driver info file names one image in a few lines; anything larger is a
// document and is not read as an ini file.
constexpr qint64 kMaxInfoFileBytes = 64 * 1024;

} // namespace

bool isDocumentToSend(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!info.isFile() || info.size() > kMaxInfoFileBytes)
        return true;
    return IniReadString(path, QStringLiteral("TIFF"), QStringLiteral("File0")).isEmpty();
}

void checkDocumentFile(const QString& file, qint64 maxBytes) {
    const QFileInfo info(file);
    const QString shown = QDir::toNativeSeparators(file);
    if (!info.exists())
        throw AppError(TranslatedMessage(Msg::FileMissing).arg(shown));
    if (!info.isFile())
        throw AppError(TranslatedMessage(Msg::FileNotADocument).arg(shown));
    if (info.size() == 0)
        throw AppError(TranslatedMessage(Msg::FileEmpty).arg(shown));
    if (info.size() > maxBytes)
        throw AppError(TranslatedMessage(Msg::FileTooLargeForFax).arg(shown));
}
