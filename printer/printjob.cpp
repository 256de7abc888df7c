/*
 * Turns documents into a waiting job in the user's spool folder, and locates the program that
 * takes jobs in. spoolPrintJob has checkSpoolRoom refuse a full folder before anything is
 * rendered, then renders beside the final image name. The image gets that name before the info
 * file is written, so an info file stands for a finished image.
 */
#include "printjob.h"

#include "errors.h"
#include "fspath.h"
#include "inifile.h"
#include "platform.h"
#include "printspool.h"
#include "textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

void checkSpoolRoom(const QString& folder, const SpoolRoom& room) {
    const QDir dir(folder);
    // Jobs are counted by info file: with maxJobs at 100, 99 waiting let one more in and 100
    // refuse it.
    const qsizetype jobs = dir.entryList({u"*.ini"_s}, QDir::Files | QDir::Hidden).size();
    if (jobs >= room.maxJobs)
        throw AppError(
            u"%1 print jobs wait in %2 (at most %3): refused until faxdesk takes them in"_s.arg(
                QString::number(jobs), folder, QString::number(room.maxJobs)));
    qint64 bytes = 0;
    for (const QFileInfo& image : dir.entryInfoList({u"*.tif"_s}, QDir::Files | QDir::Hidden))
        bytes += image.size();
    // The new job's own image is not in the sum yet, so a job let in just under the bound may end
    // past it.
    if (bytes >= room.maxBytes)
        throw AppError(
            u"The print jobs waiting in %1 take %2 MiB (at most %3): refused until faxdesk takes "
            "them in"_s.arg(folder, QString::number(bytes / (1024 * 1024)),
                            byteCountText(room.maxBytes)));
}

SpooledJob spoolPrintJob(const QStringList& files, const RenderOptions& options,
                         const std::function<void(const QString& id)>& named) {
    const QString folder = openPrintSpool();
    checkSpoolRoom(folder);
    const SpoolJobFiles job = newSpoolJob(folder);
    if (named)
        named(job.id);
    QTemporaryDir work(folder + u'/' + job.id + u".work-XXXXXX"_s);
    if (!work.isValid())
        throw AppError(u"Cannot create a work folder in %1: %2"_s.arg(folder, work.errorString()));

    // Under this suffix a half-rendered image does not match *.tif and stays out of the size
    // checkSpoolRoom adds up.
    const QString part = job.image + u".part"_s;
    SpooledJob result;
    try {
        result.pages = renderDocuments(files, part, work.path(), options);
        if (!QFile::rename(part, job.image))
            throw AppError(u"Cannot move the rendered fax to %1"_s.arg(job.image));
        // The info file last: from now on the job is complete and may be taken in.
        IniDocument info;
        info.setValue(u"TIFF"_s, u"File0"_s, job.image);
        info.save(job.info);
    } catch (...) {
        QFile::remove(part);
        QFile::remove(job.image);
        throw;
    }
    result.info = job.info;
    result.image = job.image;
    return result;
}

QString findFaxdesk(const QString& besideFolder) {
    if (const auto published = platform::publishedExecutablePath()) {
        const QFileInfo fi(fromFsPath(*published));
        // A folder can pass isExecutable too, hence isFile; a stale path falls through to the
        // lookup below.
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    const QFileInfo beside(QDir(besideFolder).filePath(u"faxdesk"_s));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return {};
}
