#include "atomicfile.h"

#include "errors.h"
#include "fspath.h"
#include "logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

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
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        writeFailed(path, tmp.errorString());
    fill(tmp); // an exception leaves the old file; the temporary removes itself
    if (!tmp.flush() || tmp.error() != QFileDevice::NoError)
        writeFailed(path, tmp.errorString());
    tmp.close();
    std::error_code ec;
    std::filesystem::rename(toFsPath(tmp.fileName()), toFsPath(target.absoluteFilePath()), ec);
    if (ec)
        writeFailed(path, QString::fromStdString(ec.message()));
    tmp.setAutoRemove(false); // it is the target now
}
