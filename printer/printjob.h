#pragma once
// A print job in the user's spool folder (core/printspool.h): the documents are
// rendered into <id>.tif, then the driver info file <id>.ini is written.

#include "render.h"

#include <QString>
#include <QStringList>

struct SpooledJob {
    QString info; // the driver info file to hand to faxdesk
    QString image;
    int pages = 0;
};

// Renders `files` into a new job of this user's spool folder. Throws AppError
// (a refused spool folder, a document that cannot be rendered); nothing of the
// job is left behind then.
SpooledJob spoolPrintJob(const QStringList& files, const RenderOptions& options);

// Where faxdesk is: the published program location when it names an existing
// program, else the faxdesk beside `besideFolder`; empty when neither exists.
QString findFaxdesk(const QString& besideFolder);
