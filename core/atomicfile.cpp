#include "atomicfile.h"

#include "errors.h"
#include "fspath.h"
#include "inilang.h"
#include "logging.h"
#include "platform.h"
#include "scopeexit.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

[[noreturn]] void writeFailed(const QString& path, const QString& why) {
    qCWarning(lcSettings) << "write failed:" << path << why;
    throw AppError(TranslatedMessage(Msg::UnableToWrite).arg(QDir::toNativeSeparators(path)),
                   "EWriteError");
}

// A link at the target's name is never written through: whoever planted it
// would choose which file gets replaced.
void refuseLinkTarget(const QString& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(toFsPath(path), ec)))
        writeFailed(path, QStringLiteral("the name is a link, which is never followed"));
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

// The temporary beside the target under a random name, created new: never an
// existing file and never through a link. A private file is private from its
// creation; otherwise a replaced file's rights carry over to its successor.
// Returns the temporary's path (a device opened on a descriptor has no name).
QString openTemporary(QFile& tmp, const QFileInfo& target, FileAccess access,
                      QIODevice::OpenMode mode) {
    QString lastError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.' +
                       QString::number(QRandomGenerator::global()->generate(), 36);
        int fd = -1;
        try {
            fd = platform::createNewFile(toFsPath(name), access == FileAccess::OwnerOnly);
        } catch (const platform::SystemError& e) {
            lastError = QString::fromLocal8Bit(e.what());
            if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
                continue; // the random name was taken: another one
            break;
        }
        // The device owns the descriptor from here, also when it fails to open.
        if (!tmp.open(fd, mode, QFileDevice::AutoCloseHandle)) {
            lastError = tmp.errorString();
            break;
        }
        if (access == FileAccess::Usual && target.exists())
            tmp.setPermissions(target.permissions());
        return name;
    }
    writeFailed(target.filePath(), lastError);
}

// Writes the target through a new temporary and renames it over the target;
// an exception from fill, or any failure, leaves the old file and removes the
// temporary.
void replaceFile(const QString& path, FileAccess access, QIODevice::OpenMode mode, bool sync,
                 const std::function<void(QIODevice&)>& fill) {
    refuseLinkTarget(path);
    refuseReadOnlyTarget(path);
    const QFileInfo target(path);
    QFile tmp;
    const QString tmpName = openTemporary(tmp, target, access, mode);
    bool renamed = false;
    const auto removeTemporary = onScopeExit([&] {
        if (!renamed) {
            tmp.close();
            QFile::remove(tmpName);
        }
    });
    fill(tmp);
    if (!tmp.flush() || tmp.error() != QFileDevice::NoError)
        writeFailed(path, tmp.errorString());
    if (sync) {
        try {
            platform::syncFile(tmp.handle());
        } catch (const platform::SystemError& e) {
            writeFailed(path, QString::fromLocal8Bit(e.what()));
        }
    }
    // Really closed before the rename: Windows renames no file that is open.
    tmp.close();
    // The rename replaces whatever stands at the name (a link planted since
    // the check above included) and never follows it.
    std::error_code ec;
    std::filesystem::rename(toFsPath(tmpName), toFsPath(target.absoluteFilePath()), ec);
    if (ec)
        writeFailed(path, QString::fromStdString(ec.message()));
    renamed = true;
}

} // namespace

void writeFileAtomically(const QString& path, QByteArrayView data, FileAccess access) {
    // Unbuffered: a short write (full disk, size limit) must show in write()'s
    // result; through Qt 6.4's buffer a flush drops a short write silently.
    replaceFile(path, access, QIODevice::WriteOnly | QIODevice::Unbuffered, true,
                [&](QIODevice& file) {
                    if (file.write(data.data(), data.size()) != data.size())
                        writeFailed(path, file.errorString());
                });
}

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& fill) {
    replaceFile(path, FileAccess::Usual, QIODevice::ReadWrite, false, fill);
}
