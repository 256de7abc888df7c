#pragma once
// The per-user print spool: a private folder where print jobs wait until
// faxdesk takes them in. faxdesk-print and the CUPS backend write jobs here;
// faxdesk takes them in when they are handed over, or at its next start.
//
// A job is two files: the rendered image <id>.tif and its driver info file
// <id>.ini ([TIFF] File0 = the image). The info file is written last, so every
// info file names a complete image. Whoever hands a job to the intake first
// claims it by renaming <id>.ini to <id>.taken.ini; one rename wins, so a job
// that is both forwarded to a running faxdesk and found by the start-up scan is
// taken in once. The intake deletes both files after the conversion.
//
// The folder is $HOME/.cache/faxdesk/spool, mode 0700 and owned by the user; a
// folder that is not (another user's, a link, open to others) is refused. It
// deliberately ignores XDG_CACHE_HOME: the CUPS backend, started by the print
// service without the user's session, must find the same folder.

#include <QString>
#include <QStringList>

#include <optional>

// $HOME/.cache/faxdesk/spool (HOME from the environment when it is an absolute
// path, else from the user database), without a trailing separator.
QString printSpoolFolder();

// Creates the spool folder when missing (each new level 0700) and checks it:
// a folder, not a link, owned by this user, no rights for group or others.
// Returns its path; throws AppError with a one-line reason otherwise.
QString openPrintSpool();

// Names of a new job in `folder` (nothing is created).
struct SpoolJobFiles {
    QString id;
    QString image; // <id>.tif
    QString info;  // <id>.ini
};
SpoolJobFiles newSpoolJob(const QString& folder);

// The path to give the intake for a handed-over name. A waiting info file of
// this user's spool folder is claimed first (renamed to <id>.taken.ini) and the
// new path returned; nullopt when it is gone (claimed by someone else already).
// Any other name is returned unchanged.
std::optional<QString> claimSpoolJob(const QString& path);

// A claimed job of this user's spool folder, by the names the spool made.
struct ClaimedSpoolJob {
    QString folder;    // the spool folder (printSpoolFolder())
    QString infoName;  // <id>.taken.ini
    QString imageName; // <id>.tif
};

// The claimed spool job that `infoPath` and `image` are: `infoPath` is
// <id>.taken.ini in this user's spool folder, with an id as the spool makes
// them, and `image` is the <id>.tif beside it. Folders are compared by device
// and inode, not by spelling. nullopt for any other pair: an info file from
// anywhere else is not the spool's to delete.
std::optional<ClaimedSpoolJob> claimedSpoolJob(const QString& infoPath, const QString& image);

// Removes one file of a claimed job from the spool folder without following a
// link, and only while the name still names the regular file of this user that
// was checked (platform::removeOwnFile). Returns why it was kept; empty when
// it was removed.
QString removeSpoolJobFile(const QString& folder, const QString& name);

// At the start of faxdesk, once its window exists and before any hand-off is
// delivered: claims every job waiting in the spool folder and returns the
// claimed info files, oldest first. Claims left by a faxdesk that ended before
// its intake finished are taken again. Leftovers are removed as by
// removeSpoolLeftovers. Never throws; a spool folder that is missing or refused
// gives an empty list (logged).
QStringList claimWaitingSpoolJobs();

// Removes from the (opened) spool folder what print runs that died left more
// than a day ago: document copies (document-*), work folders (*.work-*),
// partial images (*.part) and images that no info file names. Links are
// removed, never followed. Never throws.
void removeSpoolLeftovers(const QString& folder);
