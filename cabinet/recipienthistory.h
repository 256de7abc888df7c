#pragma once
// What the cabinet knows about the faxes sent to a number before: when the
// last one went and how it ended, whether it failed, and whether the same
// document went there within the last 24 hours. The Send Fax dialog asks it
// for each recipient in its list and warns, without holding Send back.
//
// Numbers compare by their digits only ("+1 (555) 010-0199" is 15550100199).
// The records are indexed by those digits once, so each look-up is one hash
// look-up and a walk over that number's own records, whatever the size of
// the cabinet. Faxes to several recipients store no numbers and are not
// counted; neither are records without digits before their "@".

#include "faxstore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class StatusCaptions;

// A final state that means the fax did not reach the number: busy, no answer,
// not a fax machine, or no connection to the server. Cancelled and a refused
// login say nothing about the number.
bool isFailedDelivery(qint32 status);

// The hexadecimal SHA-256 of a fax image file's bytes: the same converted
// pages give the same text (a resend sends a copy of the file). Read in
// pieces, so a large image costs no memory; empty when the file cannot be read.
QString faxDocumentHash(const QString& imagePath);

struct RecipientHistoryNote {
    QString digits;             // the number as compared
    bool known = false;         // a fax went to this number before
    QDateTime lastSubmitted;    // the last one: when it was stored
    qint32 lastStatus = 0;      // and how it ended
    bool lastFailed = false;    // isFailedDelivery(lastStatus)
    QDateTime sameDocumentSent; // valid when the same document went there within the window
};

class RecipientHistory {
public:
    // A record counts as the same document sent when it was stored at most this
    // long before now and the server accepted it (not 555, not 9999).
    static constexpr qint64 kSameDocumentWindowSecs = 24 * 60 * 60;

    RecipientHistory() = default;
    // Indexes the records, which come in submission order (FaxStore::inSubmissionOrder).
    explicit RecipientHistory(const QList<FaxRecord>& inSubmissionOrder);

    // The history of the number of a recipient entry ("number@name") or of a
    // bare number. pagesHash: the document about to go (empty: not known yet,
    // no same-document check).
    RecipientHistoryNote lookUp(QStringView entryOrNumber, const QString& pagesHash,
                                const QDateTime& now) const;
    // How many different numbers the records hold.
    qsizetype numberCount() const { return m_byNumber.size(); }

private:
    struct Sent {
        QDateTime submitted;
        qint32 status = 0;
        QString pagesHash;
    };
    QHash<QString, QList<Sent>> m_byNumber; // oldest first
};

// The texts the Send Fax dialog shows, through the message lookup (read once
// per use: the dialog loads them with the status captions).
struct HistoryTexts {
    QString lastFax;      // %1 date and time, %2 caption
    QString noFax;        // no fax went to the number before
    QString lastFailed;   // %1 number, %2 caption, %3 date and time
    QString sameDocument; // %1 number, %2 date and time
    QString more;         // after the first of several warnings: %1 how many more
    static HistoryTexts load();
};

// "Last fax: <date time>, <caption>", or that none went to the number.
QString lastFaxText(const RecipientHistoryNote& note, const StatusCaptions& captions,
                    const HistoryTexts& texts);
// The warnings about one recipient, each a sentence; none when all is well.
QStringList historyWarnings(const RecipientHistoryNote& note, const StatusCaptions& captions,
                            const HistoryTexts& texts);
