#include "atomicfile.h"

#include "errors.h"
#include "fspath.h"
#include "logging.h"
#include "scopeexit.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {

[[noreturn]] void writeFailed(const QString& path, const QString& why) {
    qCWarning(lcSettings) << "write failed:" << path << why;
    throw AppError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)),
                   "EWriteError");
}

// A file the user marked read-only stays as it is, also for an administrator
// (whom POSIX would let replace it: the rename needs only the folder's write
// permission).
void refuseReadOnlyTarget(const QString& path) {
    constexpr QFileDevice::Permissions kAnyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    const QFileInfo target(path);
    if (target.exists() && !(target.permissions() & kAnyWrite))
        writeFailed(path, QStringLiteral("the file is read-only"));
}

} // namespace

void writeFileAtomically(const QString& path, QByteArrayView data, FileAccess access) {
    refuseReadOnlyTarget(path);
    QSaveFile file(path);
    // Unbuffered: a short write (full disk, size limit) must show in write()'s
    // result. Through the buffer, Qt 6.4's flush drops a short write silently
    // and commit() then replaces the file with a truncated one. The rights are
    // set on the temporary before anything is written into it, so a private
    // file is never readable by others, not even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        (access == FileAccess::OwnerOnly &&
         !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) ||
        file.write(data.data(), data.size()) != data.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        writeFailed(path, why);
    }
}

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& fill) {
    refuseReadOnlyTarget(path);
    const QFileInfo target(path);
    // A temporary beside the target, made new (never an existing file) and
    // really closed before the rename: Windows renames no file that is open.
    QFile tmp;
    for (int attempt = 0; attempt < 100 && !tmp.isOpen(); ++attempt) {
        tmp.setFileName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
                        QString::number(QRandomGenerator::global()->generate(), 36));
        if (!tmp.open(QIODevice::ReadWrite | QIODevice::NewOnly) && !tmp.exists())
            break;
    }
    if (!tmp.isOpen())
        writeFailed(path, tmp.errorString());
    bool renamed = false;
    const auto removeTemporary = onScopeExit([&] {
        if (!renamed) {
            tmp.close();
            tmp.remove();
        }
    });
    fill(tmp); // an exception leaves the old file; the temporary is removed
    if (!tmp.flush() || tmp.error() != QFileDevice::NoError)
        writeFailed(path, tmp.errorString());
    tmp.close();
    std::error_code ec;
    std::filesystem::rename(toFsPath(tmp.fileName()), toFsPath(target.absoluteFilePath()), ec);
    if (ec)
        writeFailed(path, QString::fromStdString(ec.message()));
    renamed = true;
}
