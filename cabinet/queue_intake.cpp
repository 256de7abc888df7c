// The cabinet window's part of the print-job intake and the pick-up: a failed
// conversion is told to the user in a balloon, and the pick-up timer opens the
// Send Fax dialog of each job in turn.

#include "dialogs.h"
#include "documentjob.h"
#include "errors.h"
#include "guard.h"
#include "imaging/faxconvert.h"
#include "inilang.h"
#include "logging.h"
#include "queue.h"
#include "scopeexit.h"
#include "sendfax.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

// The local files of a drop; empty when anything else is dropped.
QStringList droppedFiles(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

void TfrmQueue::SendDocumentClick() {
    QString file;
    {
        const auto action = beginAction();
        file = Dialogs::getOpenFileName(this, TranslatedMessage(Msg::FileDialogSendDocument),
                                        QString(), documentFileFilter());
    }
    if (!file.isEmpty())
        sendDocuments({file});
}

void TfrmQueue::sendDocuments(const QStringList& files) {
    struct Outcome {
        QString infoFile;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    QThread* worker = QThread::create([files, outcome, stop = m_stopDocumentJobs] {
        try {
            outcome->infoFile = makeDocumentJob(files, *stop);
        } catch (const AppError& e) {
            outcome->error = e.message();
        } catch (const std::exception& e) {
            outcome->error = QString::fromLocal8Bit(e.what());
        }
    });
    m_documentWorkers.removeIf([](const QPointer<QThread>& w) { return w.isNull(); });
    m_documentWorkers.append(worker);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this, outcome, files] {
        guarded(this, [&] {
            if (!outcome->error.isEmpty()) {
                qCInfo(lcIntake) << "documents not sent:" << files << outcome->error;
                const auto action = beginAction();
                Dialogs::message(this, Dialogs::Icon::Warning, QString(), outcome->error);
                return;
            }
            qCInfo(lcIntake) << "documents" << files << "made into the job" << outcome->infoFile;
            ReceivedBIFile(outcome->infoFile);
        });
    });
    worker->start();
}

bool TfrmQueue::documentJobRunning() const {
    for (const QPointer<QThread>& worker : m_documentWorkers)
        if (worker && worker->isRunning())
            return true;
    return false;
}

void TfrmQueue::stopDocumentJobs() {
    m_stopDocumentJobs->store(true);
    for (const QPointer<QThread>& worker : m_documentWorkers)
        if (worker)
            worker->wait();
}

void TfrmQueue::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmQueue::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    guarded(this, [&] { sendDocuments(files); });
}

void TfrmQueue::setUpIntake() {
    // A program that quits stops the conversion that runs after its page.
    m_printJobs.setConverter(
        [&stop = m_printJobs.stopFlag()](const QString& source, const QString& target) {
            return ConvertFaxFileUntilStopped(source, target, stop);
        });
    connectGuarded(m_sendFaxTimer, &QTimer::timeout, this, [this] { sendFaxTimerTimer(); });
    connect(&m_printJobs, &PrintJobList::jobChanged, this, [this](qsizetype index) {
        // A job whose conversion has just ended is picked up at once, not at
        // the next tick (the pick-up opens it only when it is first in line).
        if (m_printJobs.at(index).State == TState::Generated)
            pickUpSoon();
    });
    connect(&m_printJobs, &PrintJobList::conversionFailed, this,
            [this](const QString& infoFile, const QString& keptDocument) {
                // A balloon, not a box: the intake must not open a second modal
                // thing over a Send Fax dialog. The job still reaches its dialog.
                const QString text = keptDocument.isEmpty()
                                         ? TranslatedMessage(Msg::PrintJobWithoutDocument)
                                               .arg(QDir::toNativeSeparators(infoFile))
                                         : TranslatedMessage(Msg::PrintJobNotConverted)
                                               .arg(QDir::toNativeSeparators(keptDocument));
                postBalloon(TranslatedMessage(Msg::CabinetTitle), text, 10000);
            });
}

void TfrmQueue::ReceivedBIFile(const QString& fileName) {
    m_printJobs.ReceivedBIFile(fileName);
}

void TfrmQueue::pickUpSoon() {
    // The pick-up timer is off while a pick-up holds its dialogs open and
    // before the table is loaded: then the tick decides.
    if (!m_sendFaxTimer->isActive())
        return;
    QTimer::singleShot(0, this, [this] {
        if (m_sendFaxTimer->isActive())
            guarded(this, [this] { sendFaxTimerTimer(); });
    });
}

bool TfrmQueue::pickUpMustWait() const {
    // One modal thing at a time: a Send Fax dialog never opens over another
    // modal window (a Resend dialog, the cover note viewer, a message box);
    // the user finishes that one first.
    return QApplication::activeModalWidget() != nullptr || modalDialogOpen() || pollRunning();
}

void TfrmQueue::sendFaxTimerTimer() {
    if (m_printJobs.isEmpty() || pickUpMustWait())
        return;
    // Neither the status poll nor this handler runs while the dialogs are
    // open; both run again whatever happens, this timer first.
    holdStatusTimer();
    m_sendFaxTimer->stop();
    const auto restartTimers = onScopeExit([this] {
        m_sendFaxTimer->start();
        releaseStatusTimer();
    });
    // Sent jobs leave the head; a Generated head is the job of this tick.
    const std::optional<TPrintJob> job = m_printJobs.takeHeadForDialog();
    if (!job)
        return;
    // The cabinet cannot be shown while the job's dialogs are open, and can
    // again afterwards whatever happened in them.
    m_ui.Show1->setEnabled(false);
    const auto enableShow = onScopeExit([this] { m_ui.Show1->setEnabled(true); });
    openSendFaxDialog(*job);
}

void TfrmQueue::openSendFaxDialog(const TPrintJob& job) {
    if (!haveCredentials()) {
        qCInfo(lcIntake) << "job" << job.Correlation << "given up: no credentials";
        return;
    }
    QTimer::singleShot(0, this, [correlation = job.Correlation] {
        qCInfo(lcIntake) << "Send Fax dialog shown for job" << correlation;
    });
    execSendFaxDialog({.imagePath = job.APFImageName, .correlation = job.Correlation});
}
