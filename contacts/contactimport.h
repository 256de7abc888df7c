#pragma once
// Contacts taken into the address book from other programs: CSV files (RFC 4180
// with a header row that names the columns) and vCard files (3.0 and 4.0).
//
// Reading a file gives the contacts to add and the rows skipped, each with its
// reason; nothing is written. The address book's rules apply to every row: the
// fax number, once its usual signs are removed, passes the digit test; a
// contact already in the address book, or met earlier in the file, is not added
// again (the same names and company, letter case aside, and the same number);
// a field the address book cannot store (the separator "$@#", characters its
// encoding lacks, more than 1000 characters) skips the row.
// addImportedContacts then writes the address book once, atomically.

#include "addressbook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <span>

class QIODevice;

enum class SkipReason {
    NoFaxNumber,    // no fax number (a vCard without a TEL of type fax)
    NotDigits,      // the fax number holds more than digits and the usual signs
    InAddressBook,  // the same contact is in the address book already
    RepeatedInFile, // the same contact came earlier in the file
    Separator,      // a field holds "$@#", which would shift the stored fields
    NotEncodable,   // a character the address book file's encoding cannot hold
    TooLong,        // a field of more than kMaxImportField characters
    Unfinished,     // a quote that is never closed, a card without END:VCARD
};

// The fields the columns of a CSV file can hold.
enum class ContactColumn { FirstName, LastName, FullName, Company, Fax };

// The header names that choose a column, in English, German, French and
// Spanish (the table is in contactimport.cpp). A header matches a name when
// both are equal ignoring letter case, accents, blanks and punctuation: "Fax #"
// and "FAX" match "Fax", "Télécopie (bureau)" matches "Telecopie bureau".
struct ColumnName {
    ContactColumn column;
    const char* name; // UTF-8
};
std::span<const ColumnName> columnNames();
// The column a header names, or -1.
int columnOfHeader(const QString& header);

inline constexpr qsizetype kMaxImportField = 1000;

struct SkippedContact {
    qsizetype record = 0; // the CSV row (the header is row 1) or the card's number
    AddressEntry entry;   // what the row held (the number as written)
    SkipReason reason = SkipReason::NoFaxNumber;
};

struct ContactImport {
    QList<AddressEntry> added; // in the order of the file
    QList<SkippedContact> skipped;
};

// One contact as a file holds it, before the address book's rules.
struct ContactCandidate {
    qsizetype record = 0;
    AddressEntry entry;
    bool unfinished = false; // cut off by the end of the file
};

// The address book's rules over the candidates. bookLines are the lines of the
// address book; encoding is the one it is written in.
ContactImport applyImportRules(const QList<ContactCandidate>& candidates,
                               const QStringList& bookLines, TextEncoding encoding);

// A fax number as written ("+1 (555) 010-0199", "tel:+49-30-1234") with its
// usual signs removed: blanks, "-", ".", "/", "(", ")", a leading "+" and a
// "tel:" before it. What remains must pass the digit test.
QString importedFaxNumber(const QString& written);

// Decodes a CSV file's bytes: a byte-order mark selects UTF-8 or UTF-16;
// without one, bytes that are valid UTF-8 are UTF-8, else the 8-bit code page.
QString decodeImportText(QByteArrayView bytes);

// The records of a CSV text (RFC 4180: fields in double quotes may hold the
// separator, line breaks and doubled quotes). The separator is the one of ",",
// ";" and tab that the first line holds most often (spreadsheets in many
// languages write ";"). Blank lines are no records.
struct CsvRecord {
    QStringList fields;
    qsizetype row = 0;       // 1 for the first record
    bool unfinished = false; // a quote not closed before the end of the text
};
// cancel, when set, stops the parsing (no records).
QList<CsvRecord> parseCsv(const QString& text, const std::atomic<bool>* cancel = nullptr);

// The contacts of a CSV text whose first record names the columns. Throws
// AppError (the message NoFaxColumn) when no column is a fax number.
QList<ContactCandidate> csvContacts(const QString& text, const std::atomic<bool>* cancel = nullptr);

// The cards of a vCard stream, read line by line with bounded memory: lines of
// properties other than FN, N, ORG and TEL (a PHOTO of many megabytes) are
// passed over without being kept, and so is any property value longer than
// kMaxVCardLine bytes. A card without a TEL of type fax gives a candidate
// without a number. cancel, when set, stops the reading (no candidates).
inline constexpr qsizetype kMaxVCardLine = 64 * 1024;
QList<ContactCandidate> vcardContacts(QIODevice& device, const std::atomic<bool>* cancel = nullptr);

// The largest CSV file read (its contacts go into an address book, which is
// read up to the same size).
inline constexpr qint64 kMaxImportCsvBytes = AddressBook::kMaxFileBytes;

// Reads a contacts file (a vCard file when it starts with BEGIN:VCARD, else
// CSV) against the address book's lines. Throws AppError when the file cannot
// be read, is too large, or a CSV file has no fax column.
ContactImport importContactsFile(const QString& path, const QStringList& bookLines,
                                 TextEncoding encoding, const std::atomic<bool>* cancel = nullptr);

// Appends the contacts to the address book at bookPath in one atomic write,
// after reading it afresh: a contact that is in it by now (a send saved it
// meanwhile) is left out. Returns the number appended. Throws AppError, writing
// nothing, when the book cannot be read or written or would grow beyond
// AddressBook::kMaxFileBytes.
qsizetype addImportedContacts(const QList<AddressEntry>& contacts,
                              const QString& bookPath = AddressBook::defaultPath());

// The reason as the preview shows it (through the message lookup).
QString skipReasonText(SkipReason reason);
