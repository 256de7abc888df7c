#include "resend.h"

#include "correlation.h"
#include "covernote.h"
#include "errors.h"
#include "fspath.h"
#include "logging.h"
#include "recipients.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace {

// The most characters of a record's name part that go into the To box.
constexpr qsizetype kToBoxFromRecord = 1000;

// The text after the first "@" of an entry (empty without one).
QString afterAt(const QString& entry) {
    const qsizetype at = entry.indexOf(u'@');
    return at < 0 ? QString() : entry.mid(at + 1);
}

void copyImage(const QString& oldCorrelation, const QString& newImage) {
    // The stored identifier names files only when it is a valid one.
    const std::optional<QString> oldImage = jobFilePath(oldCorrelation, JobFile::Image);
    if (!oldImage)
        return;
    std::error_code ec;
    std::filesystem::copy_file(toFsPath(*oldImage), toFsPath(newImage),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        qCInfo(lcSend) << "resend: image copy failed:" << QString::fromStdString(ec.message());
}

// The stored note of a fax, or why it cannot be read.
QStringList readStoredNote(const QString& oldCorrelation, QString& error) {
    const std::optional<QString> path = jobFilePath(oldCorrelation, JobFile::CoverNote);
    try {
        std::optional<QStringList> lines;
        if (path)
            lines = readCoverNote(*path);
        if (lines)
            return *lines;
        error = QStringLiteral("Cannot open file \"%1\".")
                    .arg(QDir::toNativeSeparators(path.value_or(oldCorrelation)));
    } catch (const AppError& e) { // a note too large to read
        error = e.message();
    }
    return {};
}

} // namespace

ResendPlan prepareResend(const ResendSource& stored) {
    ResendPlan plan;
    plan.correlation = newCorrelation();
    plan.imagePath = jobFilePath(plan.correlation, JobFile::Image).value_or(QString());
    copyImage(stored.correlation, plan.imagePath);
    if (!isBroadcastRecordText(stored.recip))
        plan.recipient = stored.recip;
    plan.toText = afterAt(stored.recip).left(kToBoxFromRecord);
    plan.subject = stored.subject;
    plan.cover.kind = isCoverKind(stored.cptype) ? stored.cptype : 0;
    if (plan.cover.kind > 0)
        plan.cover.note = readStoredNote(stored.correlation, plan.noteError);
    qCInfo(lcSend) << "resend of" << stored.correlation << "as" << plan.correlation;
    return plan;
}
