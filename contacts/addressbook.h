#pragma once
// The address book file UserFolder "address/addrs.lst": one contact a line,
// four fields joined by "$@#" (first name, last name, company, fax number),
// CR LF after every line, written back in the encoding it was read in.

#include "textfile.h"

#include <QString>
#include <QStringList>

inline constexpr QLatin1StringView kAddressSeparator{"$@#"};

struct AddressEntry {
    QString fname;
    QString lname;
    QString company;
    QString faxnr;
    bool isEmpty() const {
        return fname.isEmpty() && lname.isEmpty() && company.isEmpty() && faxnr.isEmpty();
    }
    friend bool operator==(const AddressEntry&, const AddressEntry&) = default;
    // The contact as a recipient entry: fax number, "@", first name, one space,
    // last name (the space is there also without a last name).
    QString recipientEntry() const;
};

// Reads one line: each of the first three fields is the text before the next
// "$@#"; the fourth is the rest, at most 1000 characters. Fewer separators give
// empty or shortened fields.
AddressEntry ParseOneRow(const QString& line);
// The line of the four fields (the three separators are always written).
QString WriteOneRow(const QString& fname, const QString& lname, const QString& company,
                    const QString& faxnr);

// The fax number of a new contact: the country code of the selected country
// line with its spaces removed (no other-country rule), the area code with its
// spaces removed and the number, run together.
QString composeContactNumber(const QString& countryItem, const QString& areaCode,
                             const QString& number);
// The number field as the Add New Contact window's OK keeps it: spaces removed.
// valid tells whether the result passes the digit test.
QString normalizeContactNumber(const QString& number, bool* valid);

// Sorts lines as the address book window shows them: whole lines,
// case-insensitive, in the collation of the user's locale.
void sortAddressLines(QStringList& lines);

class AddressBook {
public:
    static QString defaultPath();
    explicit AddressBook(QString path = defaultPath());

    const QString& path() const { return m_path; }
    bool exists() const;

    // A larger file is not taken as an address book (a few thousand contacts
    // take a few hundred kilobytes).
    static constexpr qint64 kMaxFileBytes = qint64(64) * 1024 * 1024;

    // Reads the file (keeping its encoding); false when it does not exist,
    // leaving no lines. Throws AppError when it exists but cannot be opened or
    // is not a text file (binary data, bytes its encoding cannot hold, larger
    // than kMaxFileBytes), so a later write can never replace it.
    bool read();
    // read() and then sortAddressLines.
    bool readSorted();

    const QStringList& lines() const { return m_lines; }
    QList<AddressEntry> entries() const;
    TextEncoding encoding() const { return m_encoding; }

    // Removes the line at index (nothing for an index outside the lines).
    void removeAt(qsizetype index);
    void append(const QString& line) { m_lines.append(line); }
    // Edit: the line at index goes and the edited line is appended at the end.
    void replaceAt(qsizetype index, const QString& line);

    // Writes the lines atomically, CR LF after every line, in the encoding the
    // file was read in (the 8-bit code page for a new file). Throws AppError.
    void write() const;

    // What the address book window does to a contact it shows.
    enum class RowChange {
        Keep,    // nothing (an edit cancelled): the file is written back sorted
        Replace, // the line goes and editedLine is appended at the end
        Remove,  // the line goes
    };
    // The window's edit or delete of the contact it shows at index of the
    // sorted lines: reads the file sorted and, only when its line at index
    // still reads as `shown` (a send may have added a line since the window
    // read the file), makes the change and writes the file. False, writing
    // nothing, when the file is gone or changed there. Throws AppError as
    // read() and write() do.
    bool changeShownRow(qsizetype index, const AddressEntry& shown, RowChange change,
                        const QString& editedLine = QString());

    // Appends the contact's line to the file as it stands (no sorting, no
    // duplicate check), creating it when missing. Throws AppError, writing
    // nothing, when a name or the company holds the separator "$@#".
    void SaveAddressToFile(const QString& fname, const QString& lname, const QString& company,
                           const QString& faxnr);

private:
    QString m_path;
    QStringList m_lines;
    TextEncoding m_encoding = TextEncoding::Ansi;
};
