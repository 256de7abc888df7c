/*
 * Creates folders and reports the outcome by return value: failures are logged, and a SystemError
 * from the platform layer is caught here instead of reaching the caller. Ordinary folders go
 * through QDir, the user's private one through the platform layer.
 */
#include "folders.h"

#include "fspath.h"
#include "logging.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool makeFolder(const QString& path) {
    if (QDir().mkdir(path))
        return true;
    qCDebug(lcStartup) << "cannot create folder" << path;
    return false;
}

bool makeFolderIfMissing(const QString& path) {
    // isDir follows links, so a link to a folder counts as present. A plain file at path does not,
    // and makeFolder then fails and returns false.
    return !QFileInfo(path).isDir() && makeFolder(path);
}

bool makeFolderPath(const QString& path) {
    if (QDir().mkpath(path))
        return true;
    qCDebug(lcStartup) << "cannot create folder" << path;
    return false;
}

bool makeUserOnlyFolder(const QString& folder) {
    // Without a trailing separator, which would make the check follow a link.
    const QString path = QDir::cleanPath(folder);
    if (!QFileInfo(path).isDir()) {
        try {
            platform::makePrivateFolder(toFsPath(path));
            return QFileInfo(path).isDir();
        } catch (const platform::SystemError& e) {
            qCDebug(lcStartup) << "cannot create folder" << path << ":" << e.what();
            return false;
        }
    }
    try {
        const platform::PrivateFolderCheck check = platform::checkPrivateFolder(toFsPath(path));
        if (check.verdict == platform::PrivateFolderCheck::Verdict::OpenToOthers) {
            if (QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner))
                qCInfo(lcStartup) << "the folder" << path << "is now open to its owner only";
            else
                qCWarning(lcStartup) << "cannot take the others' rights away from" << path;
        }
    } catch (const platform::SystemError& e) {
        qCDebug(lcStartup) << "cannot examine folder" << path << ":" << e.what();
    }
    // Reached whenever the folder stood there before, also after its rights were narrowed, so
    // false alone is no sign of an error.
    return false;
}
