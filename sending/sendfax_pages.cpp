// The Send Fax dialog's page preview and pre-flight check: the check starts
// when the dialog shows and puts each finding in the status list; the Pages
// window opens beside the dialog. Neither holds up Send.

#include "sendfax.h"

#include "imaging/faxconvert.h"
#include "inilang.h"
#include "pageswindow.h"
#include "sendexchange.h"

#include <QListWidget>
#include <QPainter>
#include <QPixmap>

void TfrmSendFax::addFindingLine(const QString& text) {
    addStatusLine(text);
    // A finding is longer than the list is wide: its tool tip shows it whole.
    m_ui.ListBox2->item(m_ui.ListBox2->count() - 1)->setToolTip(text);
}

void TfrmSendFax::startPageCheck() {
    m_pageCheck.reset();
    if (!m_checkPagesOnShow || m_imagePath.isEmpty())
        return;
    // Pages are numbered as the receiver counts them: after a cover page.
    const int first = m_cover.kind > 0 ? 2 : 1;
    m_pageCheck = std::make_unique<PageCheckRun>(m_imagePath, first);
    connect(m_pageCheck.get(), &PageCheckRun::pageChecked, this,
            [this](int, const QList<PageFinding>& found) {
                // Once a send runs, the status list is the exchange's.
                if (m_sending)
                    return;
                for (const PageFinding& f : found)
                    addFindingLine(f.text);
            });
    connect(m_pageCheck.get(), &PageCheckRun::finished, this,
            [this](const QList<PageFinding>& all, const QString&) {
                // The job-wide findings come last (mixed page sizes).
                if (m_sending)
                    return;
                for (const PageFinding& f : all)
                    if (f.kind == PageFindingKind::MixedSizes)
                        addFindingLine(f.text);
            });
    m_pageCheck->start();
}

void TfrmSendFax::PagesButtonClick() {
    if (!m_pages) {
        m_pages = new TfrmPages(this);
        m_pages->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pages->openFax(m_imagePath, coverPreview());
    m_pages->show();
    // After the show, which gives the window its caption from the translation.
    m_pages->setWindowTitle(TranslatedMessage(Msg::PagesTitle).arg(windowTitle()));
    m_pages->raise();
    m_pages->activateWindow();
}

QImage TfrmSendFax::coverPreview() {
    // The page count the cover page states, as Send counts it.
    m_pageCount = CountTiffPages(m_imagePath);
    const SendJob job = snapshotJob();
    if (job.cover.kind <= 0)
        return {};
    return drawJobCoverPage(job);
}
