// The Send Fax dialog's recipient history: the line below the recipient list
// warns when the last fax to a recipient failed or the same document went
// there within a day, and each entry's tool tip tells its last fax. Nothing
// here holds Send back. The model is RecipientHistory (cabinet/recipienthistory.h).

#include "sendfax.h"

#include "clock.h"
#include "faxlistmodel.h"
#include "faxstore.h"
#include "recipienthistory.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QToolTip>

void TfrmSendFax::setUpHistory() {
    m_ui.lblHistory->setWordWrap(true);
    m_ui.lblHistory->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ui.lblHistory->setAccessibleName(QStringLiteral("Recipient history"));
    m_ui.lstRecips->viewport()->installEventFilter(this);
    // Every change of the list (typed, picked, loaded, deleted) and of its
    // current entry reaches the line once the event loop is free.
    QAbstractItemModel* model = m_ui.lstRecips->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { scheduleHistoryRefresh(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { scheduleHistoryRefresh(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { scheduleHistoryRefresh(); });
    connect(m_ui.lstRecips, &QListWidget::currentRowChanged, this,
            [this] { scheduleHistoryRefresh(); });
}

void TfrmSendFax::startHistory() {
    m_history = std::make_unique<RecipientHistory>(m_store.inSubmissionOrder());
    m_pagesHash.clear();
    // The image is hashed once, on a thread of its own; the dialog waits for
    // it only at Send, where the hash goes into the record.
    if (!m_imagePath.isEmpty()) {
        m_pagesHashRun = std::async(std::launch::async, [this, path = m_imagePath] {
            QString hash = faxDocumentHash(path);
            QMetaObject::invokeMethod(
                this, [this] { takePagesHash(); }, Qt::QueuedConnection);
            return hash;
        });
    }
    scheduleHistoryRefresh();
}

void TfrmSendFax::takePagesHash() {
    if (!m_pagesHashRun.valid())
        return;
    m_pagesHash = m_pagesHashRun.get();
    scheduleHistoryRefresh();
}

void TfrmSendFax::scheduleHistoryRefresh() {
    if (m_historyRefreshQueued)
        return;
    m_historyRefreshQueued = true;
    QTimer::singleShot(0, this, [this] { refreshHistory(); });
}

void TfrmSendFax::refreshHistory() {
    m_historyRefreshQueued = false;
    if (!m_history)
        return;
    const StatusCaptions captions = StatusCaptions::load();
    const HistoryTexts texts = HistoryTexts::load();
    const QDateTime now = Clock::now();
    QStringList warnings;
    for (const QString& entry : m_recips.entries())
        warnings += historyWarnings(m_history->lookUp(entry, m_pagesHash, now), captions, texts);

    QString line;
    QString more;
    if (!warnings.isEmpty()) {
        line = warnings.front();
        if (warnings.size() > 1)
            more = QString(texts.more)
                       .replace(QStringLiteral("%1"), QString::number(warnings.size() - 1));
    } else if (const QListWidgetItem* current = m_ui.lstRecips->currentItem()) {
        line = lastFaxText(m_history->lookUp(current->text(), m_pagesHash, now), captions, texts);
    }
    m_ui.lblHistory->setText(fitHistoryLine(line, more));
    m_ui.lblHistory->setToolTip(warnings.join(u'\n'));
    // A warning reads as one; the last fax of the current entry is plain text.
    QPalette palette = this->palette();
    if (!warnings.isEmpty())
        palette.setColor(QPalette::WindowText, QColor(170, 0, 0));
    m_ui.lblHistory->setPalette(palette);
}

QString TfrmSendFax::fitHistoryLine(const QString& text, const QString& more) const {
    // What fits the label's lines, words cut from the end with an ellipsis;
    // the count of further warnings always shows (the tool tip has them all).
    const QFontMetrics metrics(m_ui.lblHistory->font());
    const QRect box(QPoint(0, 0), m_ui.lblHistory->size());
    auto fits = [&](const QString& candidate) {
        return metrics.boundingRect(box, Qt::TextWordWrap, candidate).height() <= box.height();
    };
    auto withMore = [&](const QString& head) -> QString {
        return more.isEmpty() ? head : QString(head + u' ' + more);
    };
    QStringList words = text.split(u' ');
    QString candidate = withMore(text);
    while (!fits(candidate) && words.size() > 1) {
        words.removeLast();
        candidate = withMore(words.join(u' ') + u'\u2026');
    }
    return candidate;
}

bool TfrmSendFax::showHistoryToolTip(const QHelpEvent& event) {
    const QListWidgetItem* item = m_ui.lstRecips->itemAt(event.pos());
    if (!item || !m_history) {
        QToolTip::hideText();
        return true;
    }
    const RecipientHistoryNote note = m_history->lookUp(item->text(), m_pagesHash, Clock::now());
    QToolTip::showText(event.globalPos(),
                       lastFaxText(note, StatusCaptions::load(), HistoryTexts::load()),
                       m_ui.lstRecips->viewport());
    return true;
}
