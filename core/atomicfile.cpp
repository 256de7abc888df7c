#include "atomicfile.h"

#include "errors.h"
#include "logging.h"

#include <QDir>
#include <QSaveFile>

void writeFileAtomically(const QString& path, QByteArrayView data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), data.size()) != data.size() ||
        !file.commit()) {
        qCWarning(lcSettings) << "write failed:" << path << file.errorString();
        file.cancelWriting();
        throw AppError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)),
                       "EWriteError");
    }
}
