#include "folders.h"

#include "logging.h"

#include <QDir>
#include <QFileInfo>

bool makeFolder(const QString& path) {
    if (QDir().mkdir(path))
        return true;
    qCDebug(lcStartup) << "cannot create folder" << path;
    return false;
}

bool makeFolderIfMissing(const QString& path) {
    return !QFileInfo(path).isDir() && makeFolder(path);
}

bool makeFolderPath(const QString& path) {
    if (QDir().mkpath(path))
        return true;
    qCDebug(lcStartup) << "cannot create folder" << path;
    return false;
}
