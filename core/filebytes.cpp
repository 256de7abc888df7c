/*
 * Reads a whole file into one buffer after checking in turn that it exists, is a regular file,
 * opens and fits the bound. Each failure returns at once with an error kind and a translated
 * sentence. The size is measured once, after opening, and sets both the buffer's length and the
 * end of the read loop.
 */
#include "filebytes.h"

#include "inilang.h"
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
        return failed(FileBytes::Error::NotFound,
                      TranslatedMessage(Msg::FileDoesNotExist).arg(shown));
    if (!info.isFile())
        return failed(FileBytes::Error::NotAFile, TranslatedMessage(Msg::FileNotAFile).arg(shown));
    // Unbuffered: a buffered read would hold the bytes twice.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(FileBytes::Error::ReadFailed,
                      TranslatedMessage(Msg::CannotOpenFile).arg(shown, file.errorString()));
    const qint64 size = file.size();
    // A file of exactly maxBytes is still read; the test comes before the buffer is allocated.
    if (size > maxBytes)
        return failed(FileBytes::Error::TooLarge,
                      TranslatedMessage(Msg::FileLargerThan).arg(shown, byteCountText(maxBytes)));
    FileBytes result;
    result.bytes = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    // A read may return fewer bytes than asked, so the loop continues from done until the
    // uninitialized buffer is full. Zero bytes before that means the file ended early, and the
    // partial bytes are dropped. An empty file skips the loop and succeeds.
    while (done < size) {
        const qint64 n = file.read(result.bytes.data() + done, size - done);
        if (n <= 0)
            return failed(FileBytes::Error::ReadFailed,
                          TranslatedMessage(Msg::CannotReadFile)
                              .arg(shown, n < 0 ? file.errorString()
                                                : TranslatedMessage(Msg::FileEndedEarly)));
        done += n;
    }
    // A file that grew while it was read is taken as it was when it was measured.
    return result;
}
