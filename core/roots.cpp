/*
 * Works out the three root paths and keeps them in one record for the whole process. The getters
 * fill it on first use unless initRoots or setRoots has already done so. They return references
 * into the record, so a later initRoots or setRoots changes what a held reference shows.
 */
#include "roots.h"

#include "fspath.h"
#include "inifile.h"
#include "platform.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
struct Roots {
    bool initialised = false;
    QString program, user, server;
};
Roots& roots() {
    static Roots r;
    return r;
}
void ensureInitialised() {
    // applicationFilePath needs an application object; before one exists the platform is asked for
    // the path instead.
    if (!roots().initialised)
        initRoots(QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : fromFsPath(platform::executablePath()));
}
} // namespace

QString withTrailingSeparator(const QString& folder) {
    // An empty root stays empty, since adding '/' would turn it into the root of the file system.
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + u'/';
}

QString readServerRoot(const QString& pathIniFile) {
    const IniDocument ini = IniDocument::load(pathIniFile);
    return withTrailingSeparator(
        ini.readString(u"ini", u"path", fromFsPath(platform::defaultServerRoot())));
}

void initRoots(const QString& executablePath) {
    Roots& r = roots();
    r.program = withTrailingSeparator(QFileInfo(executablePath).absolutePath());
    const QString docs = fromFsPath(platform::documentsFolder());
    // Without a Documents folder the user folder sits at the root, as it would
    // on the current drive.
    r.user = docs + u'/' + QLatin1String(kProductFolderName) + u'/';
    // Needs r.program, which is set above. The flag is set last, so after an exception the next
    // getter tries again.
    r.server = readServerRoot(r.program + QStringLiteral("path.ini"));
    r.initialised = true;
}

void setRoots(const QString& programFolder, const QString& userFolder, const QString& serverRoot) {
    Roots& r = roots();
    r.program = withTrailingSeparator(programFolder);
    r.user = withTrailingSeparator(userFolder);
    r.server = withTrailingSeparator(serverRoot);
    r.initialised = true;
}

const QString& ProgramFolder() {
    ensureInitialised();
    return roots().program;
}
const QString& UserFolder() {
    ensureInitialised();
    return roots().user;
}
const QString& ServerRoot() {
    ensureInitialised();
    return roots().server;
}
