#include "atomicfile.h"

#include "errors.h"
#include "logging.h"

#include <QDir>
#include <QSaveFile>

void writeFileAtomically(const QString& path, QByteArrayView data) {
    QSaveFile file(path);
    // Unbuffered: a short write (full disk, size limit) must show in write()'s
    // result. Through the buffer, Qt 6.4's flush drops a short write silently
    // and commit() then replaces the file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(data.data(), data.size()) != data.size() ||
        !file.commit()) {
        qCWarning(lcSettings) << "write failed:" << path << file.errorString();
        file.cancelWriting();
        throw AppError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)),
                       "EWriteError");
    }
}
