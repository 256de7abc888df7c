#include "addressbook.h"

#include "ansicodec.h"
#include "errors.h"
#include "countrylist.h"
#include "myfunc.h"
#include "roots.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace {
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
    rest.remove(0, sep + kAddressSeparator.size());
    return field;
}
} // namespace

QString AddressEntry::recipientEntry() const {
    return faxnr + u'@' + fname + u' ' + lname;
}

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

QString composeContactNumber(const QString& countryItem, const QString& areaCode,
                             const QString& number) {
    return removeSpaces(getCountryCode(countryItem)) + removeSpaces(areaCode) + number;
}

QString normalizeContactNumber(const QString& number, bool* valid) {
    const QString result = removeSpaces(number);
    if (valid)
        *valid = ContainsOnly(result, kDigits);
    return result;
}

void sortAddressLines(QStringList& lines) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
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
    m_lines.clear();
    m_encoding = TextEncoding::Ansi;
    if (!exists())
        return false;
    std::optional<TextFile> file = readTextFile(m_path);
    if (!file) {
        // Never go on with no lines: a later write would replace the contacts.
        throw AppError(
            QStringLiteral("Cannot open file \"%1\".").arg(QDir::toNativeSeparators(m_path)),
            "EFOpenError");
    }
    m_lines = std::move(file->lines);
    m_encoding = file->encoding;
    return true;
}

bool AddressBook::readSorted() {
    const bool found = read();
    sortAddressLines(m_lines);
    return found;
}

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

void AddressBook::replaceAt(qsizetype index, const QString& line) {
    removeAt(index);
    append(line);
}

void AddressBook::write() const {
    writeTextFile(m_path, m_lines, m_encoding);
}

void AddressBook::SaveAddressToFile(const QString& fname, const QString& lname,
                                    const QString& company, const QString& faxnr) {
    read();
    append(WriteOneRow(fname, lname, company, faxnr));
    write();
}
