#pragma once
// Recipient entries of the Send Fax dialog and how their numbers are composed.
//
// An entry is one text: the number part, "@", the name part. The send exchange
// passes it to the server exactly as it stands.

#include "countrylist.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <optional>

class RecipientEntry {
public:
    RecipientEntry() = default;
    explicit RecipientEntry(QString text) : m_text(std::move(text)) {}
    // number + "@" + name, nothing in between.
    static RecipientEntry compose(const QString& number, const QString& name);

    const QString& text() const { return m_text; }
    // The text before the first "@" with every space removed; empty without "@".
    QString numberPart() const;
    // The text before the first "@" as it stands, spaces kept (an address book
    // pick fills numberstr with it); empty without "@".
    QString rawNumberPart() const;
    // The text after the first "@" (may hold further "@"); empty without "@".
    QString namePart() const;

private:
    QString m_text;
};

// The number part of an entry (see RecipientEntry::numberPart).
QString getEntryNumber(const QString& entry);

// The ASCII digits of a number, in order, everything else left out: two
// numbers are one when their digits are ("+1 (555) 010-0199", "15550100199").
QString numberDigits(QStringView number);

// The words that stand for "a country without a code" in the country list.
// The Send button and the Add Recipient button each recognise their own.
inline constexpr QLatin1StringView kOtherCountrySend{"OTHER"};
inline constexpr QLatin1StringView kOtherCountryAdd{"OTHE"};

// The country code as it goes into a number: empty when its upper-case form is
// otherWord, else the code with every space removed (not checked for digits).
QString countryCodeForNumber(const QString& countryItem, QLatin1StringView otherWord);

// Country code + area code + number, with no separators. countryItem is the
// selected country list line (empty when none).
QString composeNumber(const QString& countryItem, const QString& prefix, const QString& number,
                      QLatin1StringView otherWord);

// Both number fields pass the digit test (an empty field passes).
bool numberFieldsValid(const QString& prefix, const QString& number);

// The recipient list of the Send Fax dialog. It never receives an entry equal to
// one it holds, letters compared without regard to case, except through
// appendUnchecked (the broadcast list without the duplicate check).
class RecipientList {
public:
    // Appends entry unless the duplicate rule forbids it; true when appended.
    bool addRecipient(const QString& entry);
    void appendUnchecked(const QString& entry);
    bool contains(const QString& entry) const;
    void removeAt(qsizetype index);
    void clear();
    qsizetype count() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QStringList& entries() const { return m_entries; }

private:
    void forget(const QString& entry);

    QStringList m_entries;
    // How often each case-folded entry is in the list: the duplicate test in
    // constant time, so a broadcast list of 100,000 lines loads in a moment.
    QHash<QString, qsizetype> m_folded;
};

// The Add Recipient button's model. The dialog empties the area code and number
// boxes afterwards in every case and shows OnlyNumbers for that outcome.
enum class AddOutcome { Added, Duplicate, OnlyNumbers };
AddOutcome addRecipientFromFields(RecipientList& list, const QString& countryItem,
                                  const QString& prefix, const QString& number,
                                  const QString& toText);

// The number step of the Send button. On OnlyNumbers the dialog warns, empties
// both boxes and does not send. Otherwise numberstr is the composed number and
// a typed number joins the list (unless it is already there).
struct SendNumberStep {
    bool digitsOk = false;
    QString numberstr;
};
SendNumberStep sendNumberStep(RecipientList& list, const QString& countryItem,
                              const QString& prefix, const QString& number, const QString& toText);

// Broadcast list files.
// The line with every "-", ".", " ", "(" and ")" removed.
QString cleanNumber(const QString& line);
// The most characters of a name taken after "=" in a broadcast list line.
inline constexpr qsizetype kBroadcastNameLength = 20;
// The largest broadcast list file read (a hundred thousand numbers with names
// take about 4 MiB).
inline constexpr qint64 kMaxBroadcastListBytes = qint64(8) * 1024 * 1024;
// The lines of a broadcast list file. Throws AppError when the file cannot be
// opened or is larger than kMaxBroadcastListBytes.
QStringList readBroadcastList(const QString& fileName);
// Adds the entries of a broadcast list file to list and returns the number of
// entries in the list afterwards (those there before included). Lines that
// fail a test are skipped. noDupsCheck is the NODUPSCHECK setting. Throws
// AppError as readBroadcastList does; nothing is added then.
qsizetype loadBroadcastList(RecipientList& list, const QString& fileName, bool noDupsCheck);
// The same over lines already read.
qsizetype addBroadcastLines(RecipientList& list, const QStringList& lines, bool noDupsCheck);
// The line of a broadcast list file that loading reads back as the entry
// number + "@" + name (the name cut to kBroadcastNameLength characters):
// "number=name". nullopt when loading would skip it: an empty number or one
// that fails the digit test.
std::optional<QString> broadcastListLine(const QString& number, const QString& name);
// The fixed text of the count box after loading ("<n> destination numbers ...").
QString broadcastLoadedMessage(qsizetype count);

// The recipient text a fax to several recipients is announced and stored
// with: "<count>-Numbers@Broadcast".
QString broadcastRecordText(qsizetype count);
// Whether a stored recipient text is that of a fax to several recipients.
bool isBroadcastRecordText(const QString& recip);
