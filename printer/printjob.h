#pragma once
// A print job in the user's spool folder (core/printspool.h): the documents are
// rendered into <id>.tif, then the driver info file <id>.ini is written.

#include "render.h"

#include <QString>
#include <QStringList>

#include <functional>

struct SpooledJob {
    QString info; // the driver info file to hand to faxdesk
    QString image;
    int pages = 0;
};

// How much may wait in one user's spool folder: past either bound new jobs are
// refused until faxdesk has taken the waiting ones in. The size is that of the
// waiting fax images.
struct SpoolRoom {
    int maxJobs = 100;
    qint64 maxBytes = 1024LL * 1024 * 1024;
};

// Throws AppError when the jobs waiting in `folder` (an opened spool folder)
// have reached `room`.
void checkSpoolRoom(const QString& folder, const SpoolRoom& room = {});

// Renders `files` into a new job of this user's spool folder, when it has room.
// Throws AppError (a refused or full spool folder, a document that cannot be
// rendered); nothing of the job is left behind then. `named`, when given, is
// told the job's id before any of its files exists (the CUPS backend's parent
// removes them should the process end before it could).
SpooledJob spoolPrintJob(const QStringList& files, const RenderOptions& options,
                         const std::function<void(const QString& id)>& named = {});

// Where faxdesk is: the published program location when it names an existing
// program, else the faxdesk beside `besideFolder`; empty when neither exists.
QString findFaxdesk(const QString& besideFolder);
