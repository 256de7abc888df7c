// The cabinet window's part of the print-job intake: the hidden job list
// ListBox1 mirrors the print-job model, and a failed conversion is told to the
// user in a balloon.

#include "dialogs.h"
#include "faxconvert.h"
#include "inilang.h"
#include "logging.h"
#include "queue.h"

#include <QDir>
#include <QListWidget>

namespace {

const QString kConversionFailedKey = QStringLiteral("PrintJobNotConverted");
const QString kConversionFailedText =
    QStringLiteral("The printed document could not be converted into a fax.\r\nIt was kept as %1.");
const QString kNoDocumentKey = QStringLiteral("PrintJobWithoutDocument");
const QString kNoDocumentText =
    QStringLiteral("The print job %1 named no document that could be converted into a fax.");

} // namespace

void TfrmQueue::setUpIntake() {
    printJobs.setConverter(ConvertFaxFile);
    connect(&printJobs, &PrintJobList::jobAdded, this, [this](qsizetype index) {
        ListBox1->insertItem(static_cast<int>(index), printJobs.at(index).JobString());
    });
    connect(&printJobs, &PrintJobList::jobChanged, this, [this](qsizetype index) {
        if (QListWidgetItem* item = ListBox1->item(static_cast<int>(index)))
            item->setText(printJobs.at(index).JobString());
    });
    connect(&printJobs, &PrintJobList::jobRemoved, this,
            [this](qsizetype index) { delete ListBox1->takeItem(static_cast<int>(index)); });
    connect(&printJobs, &PrintJobList::conversionFailed, this,
            [this](const QString& infoFile, const QString& keptDocument) {
                // A balloon, not a box: the intake must not open a second modal
                // thing over a Send Fax dialog. The job still reaches its dialog.
                const QString text =
                    keptDocument.isEmpty()
                        ? TranslatedMessage(kNoDocumentText, kNoDocumentKey)
                              .arg(QDir::toNativeSeparators(infoFile))
                        : TranslatedMessage(kConversionFailedText, kConversionFailedKey)
                              .arg(QDir::toNativeSeparators(keptDocument));
                Dialogs::showBalloon(TrayIcon, QStringLiteral("Fax File Cabinet"), text, 10000);
            });
}

void TfrmQueue::ReceivedBIFile(const QString& fileName) {
    const TPrintJob& job = printJobs.ReceivedBIFile(fileName);
    // The most recent job's names, as the cabinet has always kept them; the
    // pick-up uses the ones each job keeps for itself.
    Correlation = job.Correlation;
    APFImageName = job.APFImageName;
}
