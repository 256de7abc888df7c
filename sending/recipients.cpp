/*
 * Builds fax recipient entries from typed fields or broadcast list lines and keeps them in a list
 * that can refuse duplicates. Typed fields pass a digit test, are joined with the country code and
 * reach the list as composed text; file lines are read whole first, then turned into entries one
 * by one. The list pairs the ordered entries with a count per case-folded text, and both must
 * change together. The text that marks a fax to several recipients is also made and recognised
 * here.
 */
#include "recipients.h"

#include "ansicodec.h"
#include "errors.h"
#include "inilang.h"
#include "myfunc.h"
#include "roots.h"
#include "textfile.h"

#include <QDir>

namespace {
// Cuts blanks and control characters (everything up to U+0020) at both ends.
QString trimControls(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin].unicode() <= 0x20)
        ++begin;
    // Stopping at begin leaves an empty result for a line made up of nothing but blanks.
    while (end > begin && line[end - 1].unicode() <= 0x20)
        --end;
    return line.mid(begin, end - begin);
}
} // namespace

// The parts are not checked here. Readers split at the first "@", so one inside number would move
// its tail into the name.
RecipientEntry RecipientEntry::compose(const QString& number, const QString& name) {
    return RecipientEntry(number + u'@' + name);
}

QString RecipientEntry::numberPart() const {
    const qsizetype at = m_text.indexOf(u'@');
    if (at < 0)
        return {};
    return removeSpaces(m_text.left(at));
}

QString RecipientEntry::rawNumberPart() const {
    const qsizetype at = m_text.indexOf(u'@');
    return at < 0 ? QString() : m_text.left(at);
}

QString RecipientEntry::namePart() const {
    const qsizetype at = m_text.indexOf(u'@');
    if (at < 0)
        return {};
    return m_text.mid(at + 1);
}

QString getEntryNumber(const QString& entry) {
    return RecipientEntry(entry).numberPart();
}

QString numberDigits(QStringView number) {
    QString digits;
    digits.reserve(number.size());
    for (const QChar c : number) {
        // An explicit ASCII range, because QChar::isDigit would also accept the digits of other
        // scripts.
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

QString countryCodeForNumber(const QString& countryItem, QLatin1StringView otherWord) {
    const QString code = getCountryCode(countryItem);
    // The comparison comes before the spaces are removed, so a code with inner spaces does not
    // match otherWord.
    if (code.toUpper() == otherWord)
        return {};
    return removeSpaces(code);
}

QString composeNumber(const QString& countryItem, const QString& prefix, const QString& number,
                      QLatin1StringView otherWord) {
    return countryCodeForNumber(countryItem, otherWord) + prefix + number;
}

bool numberFieldsValid(const QString& prefix, const QString& number) {
    return ContainsOnly(prefix, kDigits) && ContainsOnly(number, kDigits);
}

bool RecipientList::contains(const QString& entry) const {
    // The whole entry is compared, name included: "5550100@Ann" and "5550100@ann" are duplicates,
    // "5550100@" is a different entry.
    return m_folded.contains(entry.toCaseFolded());
}

bool RecipientList::addRecipient(const QString& entry) {
    if (contains(entry))
        return false;
    appendUnchecked(entry);
    return true;
}

void RecipientList::appendUnchecked(const QString& entry) {
    m_entries.append(entry);
    // A new key starts at zero, so the first copy counts 1 and an unchecked second copy 2.
    ++m_folded[entry.toCaseFolded()];
}

void RecipientList::forget(const QString& entry) {
    const auto it = m_folded.find(entry.toCaseFolded());
    // With two copies, removing one leaves a count of 1 and the entry is still found. At zero the
    // key itself must go, since contains() tests for the key and not its count.
    if (it != m_folded.end() && --it.value() <= 0)
        m_folded.erase(it);
}

void RecipientList::removeAt(qsizetype index) {
    if (index < 0 || index >= m_entries.size())
        return;
    // Must run before the removal, while index still names this entry.
    forget(m_entries[index]);
    m_entries.removeAt(index);
}

void RecipientList::clear() {
    m_entries.clear();
    m_folded.clear();
}

AddOutcome addRecipientFromFields(RecipientList& list, const QString& countryItem,
                                  const QString& prefix, const QString& number,
                                  const QString& toText) {
    if (!numberFieldsValid(prefix, number))
        return AddOutcome::OnlyNumbers;
    const QString composed = composeNumber(countryItem, prefix, number, kOtherCountryAdd);
    return list.addRecipient(RecipientEntry::compose(composed, toText).text())
               ? AddOutcome::Added
               : AddOutcome::Duplicate;
}

SendNumberStep sendNumberStep(RecipientList& list, const QString& countryItem,
                              const QString& prefix, const QString& number, const QString& toText) {
    SendNumberStep step;
    if (!numberFieldsValid(prefix, number))
        return step;
    step.digitsOk = true;
    step.numberstr = composeNumber(countryItem, prefix, number, kOtherCountrySend);
    // Without a typed number the list stays as it is, though numberstr still carries the country
    // code and prefix.
    if (!number.isEmpty())
        list.addRecipient(RecipientEntry::compose(step.numberstr, toText).text());
    return step;
}

QString cleanNumber(const QString& line) {
    QString result;
    result.reserve(line.size());
    for (const QChar c : line) {
        // Other characters, such as "+" or letters, stay in the result and are left to the
        // caller's digit test.
        if (c != u'-' && c != u'.' && c != u' ' && c != u'(' && c != u')')
            result.append(c);
    }
    return result;
}

qsizetype addBroadcastLines(RecipientList& list, const QStringList& lines, bool noDupsCheck) {
    for (const QString& raw : lines) {
        const QString line = trimControls(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0) {
            // The number before "=" is not passed through cleanNumber: "555-0100=Ann" is skipped,
            // while a plain "555-0100" becomes "5550100@".
            const QString number = line.left(eq);
            if (number.isEmpty() || !ContainsOnly(number, kDigits))
                continue;
            list.addRecipient(
                RecipientEntry::compose(number, cutText(line.mid(eq + 1), kBroadcastNameLength))
                    .text());
        } else {
            const QString number = cleanNumber(line);
            const QString entry = RecipientEntry::compose(number, QString()).text();
            if (noDupsCheck) {
                list.appendUnchecked(entry);
                continue;
            }
            if (number.isEmpty() || !ContainsOnly(number, kDigits))
                continue;
            list.addRecipient(entry);
        }
    }
    return list.count();
}

std::optional<QString> broadcastListLine(const QString& number, const QString& name) {
    if (number.isEmpty() || !ContainsOnly(number, kDigits))
        return std::nullopt;
    return number + u'=' + name;
}

QStringList readBroadcastList(const QString& fileName) {
    std::optional<TextFile> file = readTextFile(fileName, kMaxBroadcastListBytes);
    if (!file) {
        throw AppError(
            TranslatedMessage(Msg::FileCannotOpen).arg(QDir::toNativeSeparators(fileName)),
            "EFOpenError");
    }
    // A member of a local object is not moved implicitly on return; without std::move the lines
    // would be copied.
    return std::move(file->lines);
}

qsizetype loadBroadcastList(RecipientList& list, const QString& fileName, bool noDupsCheck) {
    return addBroadcastLines(list, readBroadcastList(fileName), noDupsCheck);
}

namespace {
// Shared by the writer and the test below. Stored records carry this text, so after a change
// prepareResend would take older broadcast records for ordinary recipients.
const QString kBroadcastRecordSuffix = QStringLiteral("-Numbers@Broadcast");
} // namespace

QString broadcastRecordText(qsizetype count) {
    // The result also splits like an entry: "12-Numbers@Broadcast" has the name part "Broadcast",
    // which a resend shows in the To box.
    return QString::number(count) + kBroadcastRecordSuffix;
}

bool isBroadcastRecordText(const QString& recip) {
    return recip.contains(kBroadcastRecordSuffix);
}

QString broadcastLoadedMessage(qsizetype count) {
    return QString::number(count) +
           QStringLiteral(" destination numbers successfuly loaded from your broadcast list.");
}
