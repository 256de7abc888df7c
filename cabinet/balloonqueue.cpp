/*
 * Paces tray balloons and words the ones for finished faxes. A posted balloon waits in a queue,
 * and the single-shot timer being active means one is still showing. Each timeout shows the next
 * until the queue is empty, after which the next post starts the chain again.
 */
#include "balloonqueue.h"

#include "inilang.h"

#include <utility>

BalloonQueue::BalloonQueue(Show show, QObject* parent) : QObject(parent), m_show(std::move(show)) {
    m_showing.setSingleShot(true);
    connect(&m_showing, &QTimer::timeout, this, &BalloonQueue::showNext);
}

void BalloonQueue::post(Balloon balloon) {
    m_waiting.push_back(std::move(balloon));
    if (!m_showing.isActive())
        showNext();
}

void BalloonQueue::showNext() {
    if (m_waiting.empty())
        return;
    const Balloon balloon = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Started before the callback, so a post() made from inside m_show finds the timer active and
    // queues its balloon.
    m_showing.start(m_spacingMs >= 0 ? m_spacingMs : balloon.msecs);
    m_show(balloon);
}

QString finishedFaxesText(const QStringList& captions) {
    QStringList kinds;
    QList<int> counts;
    // kinds and counts run in parallel: Busy, Delivered, Busy gives "2 busy, 1 delivered" with a
    // total of 3.
    for (const QString& caption : captions) {
        const qsizetype at = kinds.indexOf(caption);
        if (at >= 0) {
            ++counts[at];
        } else {
            kinds.append(caption);
            counts.append(1);
        }
    }
    QStringList parts;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        QString kind = kinds[i];
        // An empty caption has no first character to change.
        if (!kind.isEmpty())
            kind[0] = kind[0].toLower();
        parts.append(QString::number(counts[i]) + u' ' + kind);
    }
    return TranslatedMessage(Msg::FaxesFinished)
        .arg(QString::number(captions.size()), parts.join(QStringLiteral(", ")));
}

QList<BalloonText> finishedFaxBalloons(const QList<FinishedFax>& finished) {
    QList<BalloonText> balloons;
    if (finished.size() <= kBalloonsOneByOne) {
        for (const FinishedFax& fax : finished)
            balloons.append({TranslatedMessage(Msg::FaxFinished).arg(fax.caption), fax.recip});
        return balloons;
    }
    QStringList captions;
    for (const FinishedFax& fax : finished)
        captions.append(fax.caption);
    balloons.append({TranslatedMessage(Msg::CabinetTitle), finishedFaxesText(captions)});
    return balloons;
}
