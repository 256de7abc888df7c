#include "filebytes.h"

#include "textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

FileBytes failed(FileBytes::Error error, const QString& reason) {
    FileBytes result;
    result.error = error;
    result.reason = reason;
    return result;
}

} // namespace

FileBytes readFileBytes(const QString& path, qint64 maxBytes) {
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        return failed(
            FileBytes::Error::NotFound,
            QStringLiteral("Cannot open file \"%1\". The file does not exist.").arg(shown));
    if (!info.isFile())
        return failed(FileBytes::Error::NotAFile,
                      QStringLiteral("Cannot open file \"%1\". It is not a file.").arg(shown));
    // Unbuffered: a buffered read would hold the bytes twice.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(FileBytes::Error::ReadFailed,
                      QStringLiteral("Cannot open file \"%1\". %2").arg(shown, file.errorString()));
    const qint64 size = file.size();
    if (size > maxBytes)
        return failed(FileBytes::Error::TooLarge,
                      QStringLiteral("The file \"%1\" is larger than %2 and was not read.")
                          .arg(shown, byteCountText(maxBytes)));
    FileBytes result;
    result.bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(result.bytes.data() + done, size - done);
        if (n <= 0)
            return failed(
                FileBytes::Error::ReadFailed,
                QStringLiteral("Cannot read file \"%1\". %2")
                    .arg(shown, n < 0 ? file.errorString() : QStringLiteral("It ended early.")));
        done += n;
    }
    // A file that grew while it was read is taken as it was when it was measured.
    return result;
}
