// The Send Fax dialog's page preview and pre-flight check: the check starts
// when the dialog shows and puts each finding in the status list; the Pages
// window opens beside the dialog. Neither holds up Send.

#include "sendfax.h"

#include "pages.h"

#include <QListWidget>
#include <QPainter>
#include <QPixmap>

void TfrmSendFax::addFindingLine(const QString& text) {
    addStatusLine(text);
    // A finding is longer than the list is wide: its tool tip shows it whole.
    ListBox2->item(ListBox2->count() - 1)->setToolTip(text);
}

void TfrmSendFax::startPageCheck() {
    m_pageCheck.reset();
    if (!pageCheckOnShow || APFImageName.isEmpty())
        return;
    // Pages are numbered as the receiver counts them: after a cover page.
    const int first = m_cover.kind > 0 ? 2 : 1;
    m_pageCheck = std::make_unique<PageCheckRun>(APFImageName, first);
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
        m_pages->setWindowTitle(QStringLiteral("Pages - %1").arg(windowTitle()));
    }
    m_pages->openFax(APFImageName, coverPreview());
    m_pages->show();
    m_pages->raise();
    m_pages->activateWindow();
}

QPixmap TfrmSendFax::pagesGlyph() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Two sheets, one behind the other, with lines of print on the front one.
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(QColor(225, 225, 225));
    p.drawRect(QRectF(4.5, 0.5, 10, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 3.5, 10, 12));
    p.setPen(QPen(QColor(20, 20, 20), 1));
    for (int y = 6; y <= 12; y += 2)
        p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
    return pm;
}
