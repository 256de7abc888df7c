/*
 * Hands print jobs from the process that writes them to the one that takes them in, using a file
 * rename as the lock. Writers get their names from newSpoolJob; a job comes in singly through
 * claimSpoolJob or in bulk through claimWaitingSpoolJobs, and both use the same rename. No job
 * state is kept in memory: the file names in the folder tell whether a job is waiting or claimed.
 * claimedSpoolJob checks a pair of paths against those names and yields the folder and names that
 * removeSpoolJobFile takes.
 */
#include "printspool.h"

#include "clock.h"
#include "errors.h"
#include "errortext.h"
#include "fspath.h"
#include "logging.h"
#include "platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString kInfoSuffix = u".ini"_s;
// Also ends in ".ini", so a claimed name matches both suffixes. Code that looks for waiting jobs
// must exclude this one, as isWaitingInfo does.
const QString kTakenSuffix = u".taken.ini"_s;
const QString kImageSuffix = u".tif"_s;
// 86400 seconds. An entry of exactly this age is still kept.
constexpr qint64 kOrphanAgeSeconds = 24 * 60 * 60;

QString homeFolder() {
    return QDir::fromNativeSeparators(fromFsPath(platform::homeFolder()));
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Makes one folder level 0700 when missing; an existing one is left alone.
void makeLevel(const QString& path) {
    try {
        // Failures become AppError because claimWaitingSpoolJobs catches only that type around
        // openPrintSpool.
        platform::makePrivateFolder(toFsPath(path));
    } catch (const platform::SystemError& e) {
        throw AppError(u"Cannot create the print spool folder %1: %2"_s.arg(path, errorText(e)));
    }
}

// A level above the spool folder must be a folder of this user (not a link)
// that nobody else can write: whoever could would swap the spool for another.
// Others may read it (~/.cache is often 0755).
void checkLevelAbove(const QString& path) {
    using Verdict = platform::PrivateFolderCheck::Verdict;
    platform::PrivateFolderCheck check;
    try {
        check = platform::checkPrivateFolder(toFsPath(path));
    } catch (const platform::SystemError& e) {
        throw AppError(
            u"Cannot open the folder %1 of the print spool: %2"_s.arg(path, errorText(e)));
    }
    // 022 masks the write bits of group and others: 0755 & 022 is 0 and passes, 0775 & 022 is 020
    // and is refused.
    if (check.verdict == Verdict::Private ||
        (check.verdict == Verdict::OpenToOthers && (check.permissions & 022) == 0))
        return;
    throw AppError(u"The folder %1 above the print spool is not a folder of this user that only "
                   "this user can write: refused"_s.arg(path));
}

bool isWaitingInfo(const QString& name) {
    return name.endsWith(kInfoSuffix) && !name.endsWith(kTakenSuffix);
}

// The name must end in ".ini", which is cut off unchecked: "a.ini" becomes "a.taken.ini".
QString takenName(const QString& infoPath) {
    return infoPath.left(infoPath.size() - kInfoSuffix.size()) + kTakenSuffix;
}

// The ids newSpoolJob makes: the time of printing to the millisecond, then 16
// hexadecimal digits.
bool isSpoolJobId(const QString& id) {
    // Must stay in step with newSpoolJob: an id this pattern rejects makes claimedSpoolJob return
    // nullopt, so its files would not count as the spool's.
    static const QRegularExpression pattern(u"^\\d{8}-\\d{9}-[0-9a-f]{16}$"_s);
    return pattern.match(id).hasMatch();
}

// The same folder by device and inode (a link to it counts as it), not by spelling.
bool sameFolder(const QString& a, const QString& b) {
    // A folder that cannot be examined, for example a missing one, sets ec and counts as
    // different; this overload reports the error instead of throwing it.
    std::error_code ec;
    return std::filesystem::equivalent(toFsPath(a), toFsPath(b), ec) && !ec;
}

// Renames a waiting info file to its claimed name; false when someone else won.
bool claim(const QString& infoPath, const QString& taken) {
    // The rename takes the source name away in one step, so of two processes trying it the second
    // finds no file and fails with ENOENT.
    if (::rename(QFile::encodeName(infoPath).constData(), QFile::encodeName(taken).constData()) ==
        0)
        return true;
    // ENOENT is the ordinary result of losing the race and is not logged. Any other failure is
    // logged, but the caller gets false for it too.
    if (errno != ENOENT)
        qCWarning(lcIntake) << "cannot claim print job" << infoPath << errnoText(errno);
    return false;
}

} // namespace

QString printSpoolFolder() {
    const QString home = homeFolder();
    // Without a home folder the result is empty, and callers must test for that before building
    // paths on it.
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + u"/.cache/faxdesk/spool"_s);
}

QString openPrintSpool() {
    QString folder = printSpoolFolder();
    if (folder.isEmpty())
        throw AppError(u"Cannot find the home folder for the print spool"_s);
    // Two steps up from the spool: .cache/faxdesk/spool, then .cache/faxdesk, then .cache. The
    // home folder itself is neither created nor checked.
    const QString cache = QFileInfo(QFileInfo(folder).path()).path();
    // Outermost level first: makeLevel creates a single level, and each level is checked before
    // anything is created inside it.
    for (const QString& level : {cache, QFileInfo(folder).path()}) {
        makeLevel(level);
        checkLevelAbove(level);
    }
    makeLevel(folder);

    // The spool itself gets the stricter test: only Private passes, so read access for others is
    // refused here although the levels above may have it. An existing folder's mode is not
    // corrected.
    platform::PrivateFolderCheck check;
    try {
        check = platform::checkPrivateFolder(toFsPath(folder));
    } catch (const platform::SystemError& e) {
        throw AppError(u"Cannot open the print spool folder %1: %2"_s.arg(folder, errorText(e)));
    }
    using Verdict = platform::PrivateFolderCheck::Verdict;
    switch (check.verdict) {
    case Verdict::Private:
        return folder;
    case Verdict::NotAFolder:
        throw AppError(u"The print spool %1 is not a folder: refused"_s.arg(folder));
    case Verdict::OtherOwner:
        throw AppError(u"The print spool folder %1 belongs to another user: refused"_s.arg(folder));
    case Verdict::OpenToOthers:
        throw AppError(
            u"The print spool folder %1 is open to other users (mode %2, 700 expected): refused"_s
                .arg(folder, QString::number(check.permissions & 0777, 8)));
    }
    // The four verdicts above all return or throw; a value outside them ends here as a refusal.
    throw AppError(u"The print spool folder %1 cannot be checked: refused"_s.arg(folder));
}

// For example, 31 January 2024, 09:30:05.123 UTC gives "20240131-093005123-" and 16 hexadecimal
// digits. UTC keeps the order steady when local time is put back. The padding turns a random value
// of ff into 00000000000000ff; without it isSpoolJobId would reject short values.
SpoolJobFiles newSpoolJob(const QString& folder) {
    // Sorts by time of printing; the random part keeps simultaneous jobs apart.
    const QString id =
        Clock::now().toUTC().toString(u"yyyyMMdd-HHmmsszzz"_s) + u'-' +
        QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
    const QString base = folder + u'/' + id;
    return {id, base + kImageSuffix, base + kInfoSuffix};
}

std::optional<QString> claimSpoolJob(const QString& path) {
    const QFileInfo fi(path);
    const QString spool = printSpoolFolder();
    // An already claimed name fails isWaitingInfo and so passes through unchanged, which lets the
    // results of claimWaitingSpoolJobs be given to this function too.
    if (spool.isEmpty() || !fi.isAbsolute() || !isWaitingInfo(fi.fileName()) ||
        !sameFolder(fi.path(), spool))
        return path;
    // Rebuilt from the spool's own path, so a job handed over through a link to the folder
    // continues under the usual spelling.
    const QString waiting = spool + u'/' + fi.fileName();
    const QString taken = takenName(waiting);
    if (!claim(waiting, taken)) {
        qCInfo(lcIntake) << "print job already taken in:" << path;
        return std::nullopt;
    }
    return taken;
}

std::optional<ClaimedSpoolJob> claimedSpoolJob(const QString& infoPath, const QString& image) {
    const QString spool = printSpoolFolder();
    const QFileInfo info(infoPath);
    const QFileInfo img(image);
    if (spool.isEmpty() || !info.isAbsolute() || !img.isAbsolute() ||
        !info.fileName().endsWith(kTakenSuffix))
        return std::nullopt;
    const QString id = info.fileName().chopped(kTakenSuffix.size());
    // The image must carry the same id as the info file; one that names some other picture does
    // not make that picture part of the job. Only names and folders are compared, not whether the
    // two files exist.
    if (!isSpoolJobId(id) || img.fileName() != id + kImageSuffix ||
        !sameFolder(info.path(), spool) || !sameFolder(img.path(), spool))
        return std::nullopt;
    return ClaimedSpoolJob{spool, info.fileName(), img.fileName()};
}

QString removeSpoolJobFile(const QString& folder, const QString& name) {
    return QString::fromStdString(platform::removeOwnFile(toFsPath(folder), name.toStdString()));
}

void removeSpoolLeftovers(const QString& folder) {
    QDir dir(folder);
    const QDateTime now = Clock::now().toUTC();
    // Hidden adds names that begin with a dot, and System adds entries such as broken links and
    // sockets, which the listing would otherwise leave out.
    const QFileInfoList entries = dir.entryInfoList(
        {u"document-*"_s, u"*.work-*"_s, u"*"_s + kImageSuffix, u"*.part"_s},
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A time in the future gives a negative age and an unknown time gives 0, so both kinds of
        // entry are kept.
        if (entry.lastModified().secsTo(now) <= kOrphanAgeSeconds)
            continue;
        if (entry.fileName().endsWith(kImageSuffix)) {
            // An image is a job's as long as an info file names it.
            const QString base = entry.completeBaseName();
            // Both names count: "x.tif" stays while "x.ini" or "x.taken.ini" exists, however old
            // the image is.
            if (dir.exists(base + kInfoSuffix) || dir.exists(base + kTakenSuffix))
                continue;
        }
        qCInfo(lcIntake) << "removing an abandoned print file" << entry.filePath();
        // A link is removed itself, never what it points at.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QStringList claimWaitingSpoolJobs() {
    QString folder;
    try {
        // Tested first because openPrintSpool would create the folder. An empty path does not
        // exist either, so a missing home folder ends here without a log line.
        if (!QFileInfo::exists(printSpoolFolder()))
            return {};
        folder = openPrintSpool();
    } catch (const AppError& e) {
        qCWarning(lcIntake) << "waiting print jobs not taken in:" << e.message();
        return {};
    }
    QDir dir(folder);
    // The pattern matches waiting and claimed files alike. Sorting by name puts the oldest first
    // because the ids begin with the time.
    const QStringList infos =
        dir.entryList({u"*"_s + kInfoSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList claimed;
    for (const QString& name : infos) {
        const QString path = dir.filePath(name);
        if (name.endsWith(kTakenSuffix)) {
            // Claimed by a faxdesk that ended before its intake deleted it.
            claimed.append(path);
        } else if (claim(path, takenName(path))) {
            // A job that another process claimed since the listing is left out.
            claimed.append(takenName(path));
        }
    }

    removeSpoolLeftovers(folder);
    if (!claimed.isEmpty())
        qCInfo(lcIntake) << claimed.size() << "waiting print job(s) found in" << folder;
    return claimed;
}
