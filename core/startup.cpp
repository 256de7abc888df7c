#include "startup.h"

#include "folders.h"

#include <QDir>
#include <QFileInfo>

void CreateServerFolders(const QString& serverRoot) {
    const QString w = serverRoot + QStringLiteral("httpd/wwwroot");
    if (QFileInfo(w).isDir())
        return;
    makeFolder(w);
    makeFolder(w + QStringLiteral("/Files"));
    makeFolder(w + QStringLiteral("/Files/temp"));
}

void CreateUserFolderAtStart(const QString& userFolder) {
    if (QFileInfo(userFolder).isDir()) {
        makeUserOnlyFolder(userFolder); // an older folder open to others is narrowed
        return;
    }
    // Unlike on Windows, the Documents folder itself may be missing on a fresh
    // POSIX account: make it, or nothing of the user's data could be kept.
    const QString documents = QFileInfo(QDir::cleanPath(userFolder)).absolutePath();
    if (!QFileInfo(documents).isDir())
        makeFolderPath(documents);
    makeUserOnlyFolder(userFolder);
    makeFolder(userFolder + QStringLiteral("temp"));
}

bool CreateCabinetFolders(const QString& userFolder) {
    makeUserOnlyFolder(userFolder);
    makeFolderIfMissing(userFolder + QStringLiteral("fax"));
    makeFolderIfMissing(userFolder + QStringLiteral("temp"));
    return makeFolderIfMissing(userFolder + QStringLiteral("address"));
}
