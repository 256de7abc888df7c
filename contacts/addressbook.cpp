/*
 * Holds the contact file in memory as raw lines and splits a line into fields only when entries
 * are asked for or compared. Changes work on the whole file: read it, alter the list, write
 * everything back. read() has to precede write(), because the lines and the encoding both come
 * from it. Row indexes refer to the sorted order, so code that takes one from the window sorts the
 * lines again first.
 */
#include "addressbook.h"

#include "ansicodec.h"
#include "countrylist.h"
#include "errors.h"
#include "inilang.h"
#include "myfunc.h"
#include "roots.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace {
// Limits only the parsed number; the raw line in m_lines keeps its full length.
constexpr qsizetype kMaxLastField = 1000;

// Takes the text before the next separator and removes it and the separator
// from rest; without a separator the whole rest is the field (and rest empties).
QString takeField(QString& rest) {
    const qsizetype sep = rest.indexOf(kAddressSeparator);
    if (sep < 0) {
        QString field = rest;
        rest.clear();
        return field;
    }
    QString field = rest.left(sep);
    // For "Ann$@#Lee$@#$@#555" the separator is found at 3, so 3 + 3 characters go and
    // "Lee$@#$@#555" remains. Two separators in a row give an empty field.
    rest.remove(0, sep + kAddressSeparator.size());
    return field;
}
// Text holds no control characters but tab and line ends (binary data does).
bool isPlainText(QStringView text) {
    // Empty text passes, since none_of is true for an empty range.
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n';
    });
}
} // namespace

QString AddressEntry::recipientEntry() const {
    return faxnr + u'@' + fname + u' ' + lname;
}

// The order of the calls is the field order, as each one shortens rest. A line "Ann" without
// separators gives a first name and three empty fields.
AddressEntry ParseOneRow(const QString& line) {
    AddressEntry e;
    QString rest = line;
    e.fname = takeField(rest);
    e.lname = takeField(rest);
    e.company = takeField(rest);
    e.faxnr = cutText(rest, kMaxLastField);
    return e;
}

QString WriteOneRow(const QString& fname, const QString& lname, const QString& company,
                    const QString& faxnr) {
    return fname + kAddressSeparator + lname + kAddressSeparator + company + kAddressSeparator +
           faxnr;
}

// With a country code of 49, area code "0 30" and number "1234" the result is "490301234". Spaces
// in the number itself stay, so it should pass through normalizeContactNumber first.
QString composeContactNumber(const QString& countryItem, const QString& areaCode,
                             const QString& number) {
    return removeSpaces(getCountryCode(countryItem)) + removeSpaces(areaCode) + number;
}

QString normalizeContactNumber(const QString& number, bool* valid) {
    QString result = removeSpaces(number);
    if (valid)
        *valid = ContainsOnly(result, kDigits);
    return result;
}

void sortAddressLines(QStringList& lines) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so lines differing only in case keep their file order and an unchanged file sorts
    // the same way each time; changeShownRow depends on this to find a row again by index.
    std::stable_sort(lines.begin(), lines.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
}

QString AddressBook::defaultPath() {
    return UserFolder() + QStringLiteral("address/addrs.lst");
}

AddressBook::AddressBook(QString path) : m_path(std::move(path)) {}

bool AddressBook::exists() const {
    return QFileInfo::exists(m_path);
}

bool AddressBook::read() {
    // Reset before anything can throw, so a failed read leaves no lines from an earlier one.
    m_lines.clear();
    m_encoding = TextEncoding::Ansi;
    if (!exists())
        return false;
    // Never go on with no lines from a file that is there: a later write would
    // replace the contacts.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(TranslatedMessage(Msg::FileCannotOpen).arg(QDir::toNativeSeparators(m_path)),
                       "EFOpenError");
    if (file.size() > kMaxFileBytes)
        throw AppError(
            TranslatedMessage(Msg::AddressBookTooLarge).arg(QDir::toNativeSeparators(m_path)),
            "EReadError");
    // Asks for one byte over the limit, so a file that grew after the size check is still caught
    // below.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    TextEncoding encoding = TextEncoding::Ansi;
    const QString text = decodeText(bytes, &encoding);
    // Encoding the text again must give the very same bytes; otherwise writing the file back would
    // alter contacts nobody had edited.
    if (bytes.size() > kMaxFileBytes || !isPlainText(text) || encodeText(text, encoding) != bytes)
        throw AppError(
            TranslatedMessage(Msg::AddressBookNotText).arg(QDir::toNativeSeparators(m_path)),
            "EReadError");
    m_lines = splitLines(text);
    m_encoding = encoding;
    return true;
}

bool AddressBook::readSorted() {
    const bool found = read();
    sortAddressLines(m_lines);
    return found;
}

// Entry i comes from line i, so an index into this list also fits removeAt and replaceAt.
QList<AddressEntry> AddressBook::entries() const {
    QList<AddressEntry> result;
    result.reserve(m_lines.size());
    for (const QString& line : m_lines)
        result.append(ParseOneRow(line));
    return result;
}

void AddressBook::removeAt(qsizetype index) {
    if (index >= 0 && index < m_lines.size())
        m_lines.removeAt(index);
}

// An index outside the lines removes nothing, but the edited line is still appended.
void AddressBook::replaceAt(qsizetype index, const QString& line) {
    removeAt(index);
    append(line);
}

void AddressBook::write() const {
    writeTextFile(m_path, m_lines, m_encoding);
}

bool AddressBook::changeShownRow(qsizetype index, const AddressEntry& shown, RowChange change,
                                 const QString& editedLine) {
    readSorted();
    // The index alone is not enough: a line added meanwhile that sorts before row 3 moves that
    // contact to row 4, and the comparison then stops the change from hitting its neighbour.
    if (index < 0 || index >= m_lines.size() || ParseOneRow(m_lines.at(index)) != shown)
        return false;
    // Keep matches neither branch and goes straight on to the write.
    if (change == RowChange::Replace)
        replaceAt(index, editedLine);
    else if (change == RowChange::Remove)
        removeAt(index);
    write();
    return true;
}

void AddressBook::SaveAddressToFile(const QString& fname, const QString& lname,
                                    const QString& company, const QString& faxnr) {
    // The separator inside one of the first three fields would shift the
    // fields of the line when it is read back.
    for (const QString* field : {&fname, &lname, &company})
        if (field->contains(kAddressSeparator))
            throw AppError(
                TranslatedMessage(Msg::ContactCannotBeSaved).arg(*field, kAddressSeparator),
                "EWriteError");
    // The result is not needed: a missing file leaves an empty list, and the write then creates it
    // with this one contact.
    read();
    append(WriteOneRow(fname, lname, company, faxnr));
    write();
}
