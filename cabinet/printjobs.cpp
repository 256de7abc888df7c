#include "printjobs.h"

#include "correlation.h"
#include "errorreport.h"
#include "errors.h"
#include "fspath.h"
#include "inilang.h"
#include "logging.h"
#include "platform.h"
#include "printspool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <optional>

namespace {

// The files of a job that the intake may delete: two names in one folder.
struct JobFiles {
    QString folder;
    QString infoName;
    QString imageName;
};

// The driver's pair where the program has no print spool (Windows): an info
// file and the image it names, side by side in one folder. Each is removed
// later without following a link and only while it is a regular file of this
// user, so a pair of another user or a link swapped in is kept.
std::optional<JobFiles> driverJob(const QString& infoFile, const QString& tiff) {
    if (platform::hasPrintSpool())
        return std::nullopt;
    const QFileInfo info(infoFile);
    const QFileInfo image(tiff);
    if (!info.isAbsolute() || !image.isAbsolute() ||
        QDir::cleanPath(info.path()) != QDir::cleanPath(image.path()))
        return std::nullopt;
    return JobFiles{QDir::cleanPath(info.path()), info.fileName(), image.fileName()};
}

// Deletes a job's files: the info file, then the image when it
// was converted. A file that is refused (a link, not this user's, replaced
// since it was checked) is kept and logged; so is the image when its info file
// stays. A failure never holds the job list or reaches the hand-off listener.
void deleteJobFiles(const JobFiles& job, bool converted) {
    if (const QString why = removeSpoolJobFile(job.folder, job.infoName); !why.isEmpty()) {
        qCWarning(lcIntake) << "kept" << job.infoName << "and" << job.imageName << "in"
                            << job.folder << "because" << qUtf8Printable(why);
        return;
    }
    if (!converted)
        return;
    if (const QString why = removeSpoolJobFile(job.folder, job.imageName); !why.isEmpty())
        qCWarning(lcIntake) << "kept" << job.imageName << "in" << job.folder << "because"
                            << qUtf8Printable(why);
}

} // namespace

QString stateDisplayName(TState state) {
    switch (state) {
    case TState::Printing:
        return QStringLiteral("Printing");
    case TState::Generated:
        return QStringLiteral("Generated");
    case TState::Queued:
        return QStringLiteral("Queued");
    case TState::Sent:
        return QStringLiteral("Sent");
    }
    return QString();
}

QString TPrintJob::JobString() const {
    return DocName + QLatin1Char('(') + stateDisplayName(State) + QLatin1Char(')');
}

QString TPrintJob::AtomText() const {
    return DocName + QChar(27) + FileName;
}

PrintJobList::PrintJobList(QObject* parent) : QObject(parent) {
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("intake conversion"));
}

PrintJobList::~PrintJobList() {
    m_stopping = true;
    m_worker.clear();
    m_worker.waitForDone();
    // The system's atom table outlives the process: give back what the jobs
    // still hold.
    for (const Entry& e : m_jobs)
        if (e.job.JobAtom != 0)
            platform::globalDeleteAtom(e.job.JobAtom);
}

void PrintJobList::setConverter(Converter convert) {
    m_convert = std::move(convert);
}

const TPrintJob& PrintJobList::ReceivedBIFile(const QString& fileName) {
    // 1-3. The job, its correlation and its image name.
    Entry entry;
    entry.id = m_nextId++;
    TPrintJob& job = entry.job;
    job.DocName = fileName;
    job.Correlation = newCorrelation();
    job.APFImageName = jobFilePath(job.Correlation, JobFile::Image).value();
    // 4. Appended in state Printing.
    job.FileName = fileName;
    job.State = TState::Printing;
    m_jobs.push_back(entry);
    emit jobAdded(count() - 1);
    qCInfo(lcIntake) << "received print job info file:" << fileName;

    // 5. The TIFF the driver rendered.
    const QString tiff = IniReadString(fileName, QStringLiteral("TIFF"), QStringLiteral("File0"));
    qCDebug(lcIntake) << "job" << job.Correlation << "document" << tiff;

    // 6. The conversion, on the worker; 7 and 8 follow back on this thread.
    ++m_converting;
    const quint64 id = entry.id;
    const QString image = job.APFImageName;
    m_worker.start([this, convert = m_convert, id, tiff, image] {
        const bool converted = convertDocument(convert, tiff, image);
        QMetaObject::invokeMethod(
            this, [this, id, tiff, converted] { finishIntake(id, tiff, converted); },
            Qt::QueuedConnection);
    });
    return m_jobs.back().job;
}

bool PrintJobList::convertDocument(const Converter& convert, const QString& tiff,
                                   const QString& image) {
    try {
        // Only a regular file is opened: a folder cannot be converted, and a
        // device or a pipe could hold the worker for ever.
        if (tiff.isEmpty())
            throw AppError(
                QStringLiteral("The print job names no document ([TIFF] File0 is empty)."));
        const QFileInfo source(tiff);
        if (source.exists() && !source.isFile())
            throw AppError(QStringLiteral("Cannot open file \"%1\". It is not a regular file.")
                               .arg(QDir::toNativeSeparators(tiff)));
        if (!convert)
            throw AppError(QStringLiteral("No fax image converter"));
        return convert(tiff, image);
    } catch (const std::exception& e) {
        WriteErrorReport(e);
        return false;
    }
}

void PrintJobList::finishIntake(quint64 id, const QString& tiff, bool converted) {
    --m_converting;
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const QString infoFile = m_jobs[static_cast<size_t>(index)].job.FileName;
    try {
        // 7. The driver's files, only when they are a claimed job of this
        // user's print spool by the names the spool made (or, without a print
        // spool, the driver's pair side by side), and the document only
        // when it was converted: nothing of the user's is lost to a failed
        // conversion, to a file handed over by mistake, to someone else's info
        // file or to a link swapped in while the job converted.
        if (tiff.isEmpty()) {
            qCWarning(lcIntake) << "kept" << infoFile << "(it names no document in [TIFF] File0)";
        } else if (const auto job = claimedSpoolJob(infoFile, tiff)) {
            deleteJobFiles({job->folder, job->infoName, job->imageName}, converted);
        } else if (const auto pair = driverJob(infoFile, tiff)) {
            deleteJobFiles(*pair, converted);
        } else {
            qCWarning(lcIntake) << "kept" << infoFile << "and" << tiff
                                << "because they are not a claimed job of the print spool";
        }
    } catch (const std::exception& e) {
        qCWarning(lcIntake) << "deleting the driver's files of" << infoFile
                            << "failed:" << e.what();
    }
    // 8. This job, whatever else is Printing, is Generated.
    m_jobs[static_cast<size_t>(index)].job.State = TState::Generated;
    emit jobChanged(index);
    qCInfo(lcIntake) << "job" << m_jobs[static_cast<size_t>(index)].job.Correlation
                     << (converted ? "generated" : "generated without an image");
    if (!converted)
        emit conversionFailed(infoFile, QFileInfo(tiff).isFile() ? tiff : QString());
}

qsizetype PrintJobList::indexOf(quint64 id) const {
    for (size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].id == id)
            return static_cast<qsizetype>(i);
    return -1;
}

std::optional<TPrintJob> PrintJobList::takeHeadForDialog() {
    while (!m_jobs.empty()) {
        TPrintJob& head = m_jobs.front().job;
        switch (head.State) {
        case TState::Sent:
            // The job's dialogs have closed: it leaves the list, and its atom
            // leaves the system's small table.
            if (head.JobAtom != 0)
                platform::globalDeleteAtom(head.JobAtom);
            m_jobs.pop_front();
            emit jobRemoved(0);
            continue;
        case TState::Generated:
            head.JobAtom = platform::globalAddAtom(head.AtomText().toStdU16String());
            head.State = TState::Sent;
            emit jobChanged(0);
            return head;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}
