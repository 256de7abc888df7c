/*
 * Indexes the stored faxes once by the digits of their number and answers each look-up from that
 * index. The constructor and lookUp both reduce numbers with numberDigits, so an entry finds its
 * records however it is punctuated. lookUp fills a plain note, and lastFaxText and historyWarnings
 * turn the note into display text without going back to the records. The index keeps the order it
 * is given: lookUp takes a list's last element as the latest fax and ends its walk by date, so
 * unsorted input would give wrong answers.
 */
#include "recipienthistory.h"

#include "faxlistmodel.h"
#include "inilang.h"
#include "recipients.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// The server accepted the fax: it went out, whatever became of it later.
bool acceptedByServer(qint32 status) {
    return status != FaxStatus::NoConnection && status != FaxStatus::CredentialsRefused;
}

} // namespace

// Not the opposite of acceptedByServer: a Busy fax was accepted and still failed, so it can raise
// both warnings at once.
bool isFailedDelivery(qint32 status) {
    switch (status) {
    case FaxStatus::Busy:
    case FaxStatus::NoAnswer:
    case FaxStatus::NotAFaxMachine:
    case FaxStatus::NoConnection:
        return true;
    default:
        return false;
    }
}

QString faxDocumentHash(const QString& imagePath) {
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error part way gives an empty text, not the hash of the part read, and lookUp then
    // skips the document check.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

RecipientHistory::RecipientHistory(const QList<FaxRecord>& inSubmissionOrder) {
    for (const FaxRecord& r : inSubmissionOrder) {
        if (isBroadcastRecordText(r.recip))
            continue;
        QString digits = numberDigits(getEntryNumber(r.recip));
        if (digits.isEmpty())
            continue;
        m_byNumber[digits].append({r.submitted, r.status, r.pagesHash});
    }
}

RecipientHistoryNote RecipientHistory::lookUp(QStringView entryOrNumber, const QString& pagesHash,
                                              const QDateTime& now) const {
    RecipientHistoryNote note;
    const qsizetype at = entryOrNumber.indexOf(u'@');
    // For "+1 555@Ann" at is 6 and the digits come from "+1 555"; without an "@" it is -1 and the
    // whole text is used.
    note.digits = numberDigits(at < 0 ? entryOrNumber : entryOrNumber.left(at));
    const auto it = m_byNumber.constFind(note.digits);
    if (note.digits.isEmpty() || it == m_byNumber.cend() || it->isEmpty())
        return note;
    const Sent& last = it->back();
    note.known = true;
    note.lastSubmitted = last.submitted;
    note.lastStatus = last.status;
    note.lastFailed = isFailedDelivery(last.status);
    if (pagesHash.isEmpty())
        return note;
    // Newest first, down to the first record older than the window (records
    // without a date come first in submission order, so the walk ends there).
    const QDateTime since = now.addSecs(-kSameDocumentWindowSecs);
    for (auto s = it->crbegin(); s != it->crend(); ++s) {
        // A fax stored exactly 24 hours before now still counts; one a second older ends the walk.
        if (!s->submitted.isValid() || s->submitted < since)
            break;
        // A matching fax that the server did not accept is passed over, and the walk goes on to an
        // older copy that may have gone out.
        if (s->pagesHash == pagesHash && acceptedByServer(s->status)) {
            note.sameDocumentSent = s->submitted;
            break;
        }
    }
    return note;
}

HistoryTexts HistoryTexts::load() {
    // Filled by position: keep the order of the fields in HistoryTexts, as swapped texts would
    // still compile.
    return {TranslatedMessage(Msg::HistoryLastFax), TranslatedMessage(Msg::HistoryNoFax),
            TranslatedMessage(Msg::HistoryLastFailed), TranslatedMessage(Msg::HistorySameDocument),
            TranslatedMessage(Msg::HistoryMore)};
}

QString lastFaxText(const RecipientHistoryNote& note, const StatusCaptions& captions,
                    const HistoryTexts& texts) {
    if (!note.known)
        return texts.noFax;
    return QString(texts.lastFax)
        .replace(QStringLiteral("%1"), submittedText(note.lastSubmitted))
        .replace(QStringLiteral("%2"), captions.caption(note.lastStatus));
}

QStringList historyWarnings(const RecipientHistoryNote& note, const StatusCaptions& captions,
                            const HistoryTexts& texts) {
    QStringList warnings;
    // An unknown number needs no check of its own: its note keeps lastFailed false and
    // sameDocumentSent invalid, so the list stays empty.
    if (note.lastFailed) {
        warnings.append(QString(texts.lastFailed)
                            .replace(QStringLiteral("%1"), note.digits)
                            .replace(QStringLiteral("%2"), captions.caption(note.lastStatus))
                            .replace(QStringLiteral("%3"), submittedText(note.lastSubmitted)));
    }
    if (note.sameDocumentSent.isValid()) {
        warnings.append(QString(texts.sameDocument)
                            .replace(QStringLiteral("%1"), note.digits)
                            .replace(QStringLiteral("%2"), submittedText(note.sameDocumentSent)));
    }
    return warnings;
}
