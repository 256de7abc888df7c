#include "printerqueue.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString lpadmin() {
    QString path = QStandardPaths::findExecutable(u"lpadmin"_s);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(u"lpadmin"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    if (path.isEmpty())
        throw AppError(u"CUPS is not installed (lpadmin not found)"_s);
    return path;
}

void runLpadmin(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(lpadmin(), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        throw AppError(u"lpadmin did not answer within 60 s"_s);
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw AppError(u"lpadmin failed: %1"_s.arg(QString::fromLocal8Bit(p.readAll()).trimmed()));
}

} // namespace

void installFaxPrinter(const QString& programFolder) {
    if (::geteuid() != 0)
        throw AppError(
            u"Setting up the printer needs root (sudo faxdesk-print --install-printer)"_s);
    const QString ppd = QDir(programFolder).filePath(u"faxdesk.ppd"_s);
    if (!QFileInfo(ppd).isFile())
        throw AppError(u"The printer description %1 is missing"_s.arg(ppd));
    const QString name = QString::fromLatin1(kFaxPrinterName);
    // First without "-E": a new queue stays stopped and refuses jobs until its
    // operation policy is set, so no job is taken without it.
    try {
        runLpadmin({u"-p"_s, name, u"-v"_s, u"faxdesk:/"_s, u"-P"_s, ppd, u"-D"_s,
                    u"Fax (faxdesk)"_s, u"-L"_s, u"This computer"_s, u"-o"_s,
                    u"printer-is-shared=false"_s, u"-o"_s,
                    u"printer-op-policy="_s + QString::fromLatin1(kFaxPrinterPolicy),
                    // A failed job ends that job only; the queue stays enabled for everyone.
                    u"-o"_s, u"printer-error-policy=abort-job"_s});
    } catch (const AppError& e) {
        if (!e.message().contains(u"policy"_s, Qt::CaseInsensitive))
            throw;
        // Better no fax printer than one that believes any user name.
        try {
            removeFaxPrinter();
        } catch (const AppError&) {
            // Reported below with the reason.
        }
        throw AppError(
            u"CUPS has no operation policy \"%1\" (see /etc/cups/cupsd.conf): without it any "
            "local user could print as another, so the printer is not installed"_s.arg(
                QString::fromLatin1(kFaxPrinterPolicy)));
    }
    // "-E" after "-p" enables the queue and has it accept jobs.
    runLpadmin({u"-p"_s, name, u"-E"_s});
}

void removeFaxPrinter() {
    if (::geteuid() != 0)
        throw AppError(u"Removing the printer needs root (sudo faxdesk-print --remove-printer)"_s);
    try {
        runLpadmin({u"-x"_s, QString::fromLatin1(kFaxPrinterName)});
    } catch (const AppError& e) {
        if (!e.message().contains(u"not exist"_s) &&
            !e.message().contains(u"Not found"_s, Qt::CaseInsensitive))
            throw;
    }
}
