/*
 * Reads contacts from a CSV or vCard file, sorts them into those to add and those to skip, and in
 * a separate step appends them to the address book. importContactsFile looks at the first bytes to
 * choose the reader; both readers yield ContactCandidate values, which applyImportRules cleans,
 * checks and compares with the book. contactKey is the one test of equality, used for the book,
 * for repeats in the file and again by addImportedContacts, which reads the book afresh before
 * writing. A reader that sees the cancel flag set returns no candidates, so a cancelled import
 * comes back empty and not as an error.
 */
#include "contactimport.h"

#include "ansicodec.h"
#include "errors.h"
#include "filebytes.h"
#include "inilang.h"
#include "logging.h"
#include "myfunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <iterator>
#include <optional>

namespace {

// The header names of CSV columns. Several fax columns may be named (business,
// home, other); a row takes the first of them that holds a number.
constexpr ColumnName kColumnNames[] = {
    // English
    {ContactColumn::FirstName, "First Name"},
    {ContactColumn::FirstName, "Given Name"},
    {ContactColumn::LastName, "Last Name"},
    {ContactColumn::LastName, "Surname"},
    {ContactColumn::LastName, "Family Name"},
    {ContactColumn::FullName, "Name"},
    {ContactColumn::FullName, "Full Name"},
    {ContactColumn::FullName, "Display Name"},
    {ContactColumn::Company, "Company"},
    {ContactColumn::Company, "Organization"},
    {ContactColumn::Company, "Organisation"},
    {ContactColumn::Fax, "Fax"},
    {ContactColumn::Fax, "Fax Number"},
    {ContactColumn::Fax, "Fax No"},
    {ContactColumn::Fax, "Business Fax"},
    {ContactColumn::Fax, "Home Fax"},
    {ContactColumn::Fax, "Other Fax"},
    {ContactColumn::Fax, "Telefax"},
    // German
    {ContactColumn::FirstName, "Vorname"},
    {ContactColumn::LastName, "Nachname"},
    {ContactColumn::LastName, "Familienname"},
    {ContactColumn::FullName, "Vollständiger Name"},
    {ContactColumn::FullName, "Anzeigename"},
    {ContactColumn::Company, "Firma"},
    {ContactColumn::Company, "Unternehmen"},
    {ContactColumn::Fax, "Faxnummer"},
    {ContactColumn::Fax, "Fax Nr"},
    {ContactColumn::Fax, "Fax geschäftlich"},
    {ContactColumn::Fax, "Fax privat"},
    // French
    {ContactColumn::FirstName, "Prénom"},
    {ContactColumn::LastName, "Nom"},
    {ContactColumn::LastName, "Nom de famille"},
    {ContactColumn::FullName, "Nom complet"},
    {ContactColumn::Company, "Société"},
    {ContactColumn::Company, "Entreprise"},
    {ContactColumn::Fax, "Télécopie"},
    {ContactColumn::Fax, "Télécopie bureau"},
    {ContactColumn::Fax, "Télécopie domicile"},
    {ContactColumn::Fax, "Numéro de fax"},
    {ContactColumn::Fax, "Fax bureau"},
    // Spanish
    {ContactColumn::FirstName, "Nombre"},
    {ContactColumn::LastName, "Apellido"},
    {ContactColumn::LastName, "Apellidos"},
    {ContactColumn::FullName, "Nombre completo"},
    {ContactColumn::Company, "Empresa"},
    {ContactColumn::Company, "Compañía"},
    {ContactColumn::Company, "Organización"},
    {ContactColumn::Fax, "Número de fax"},
    {ContactColumn::Fax, "Fax del trabajo"},
    {ContactColumn::Fax, "Fax particular"},
};

// A header name as it is compared: letters and digits only, lower case,
// without accents.
QString headerKey(const QString& header) {
    // Form D splits an accented letter into its base letter and a combining mark. The mark is
    // neither letter nor number and drops out below, so "Prénom" gives "prenom" and "Fax-Nr."
    // gives "faxnr".
    const QString decomposed = header.normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.isLetterOrNumber())
            key.append(c.toCaseFolded());
    return key;
}

const QHash<QString, ContactColumn>& headerTable() {
    // Built once, on the first call. insert() overwrites, so if two names in kColumnNames reduced
    // to the same key, the later one would decide the column.
    static const QHash<QString, ContactColumn> table = [] {
        QHash<QString, ContactColumn> t;
        for (const ColumnName& n : kColumnNames)
            t.insert(headerKey(QString::fromUtf8(n.name)), n.column);
        return t;
    }();
    return table;
}

// A field as the address book can hold it: control characters (the line
// breaks of a quoted CSV field, an escaped vCard newline) become blanks.
QString storableField(const QString& field) {
    QString out = field;
    // Done before the loop so that a CR LF pair becomes one blank, not two.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return out.trimmed();
}

// The duplicate key of a contact: its names and company without letter case
// and its number's digits.
QString contactKey(const AddressEntry& e) {
    // The number is cleaned here as well because a book line may hold it with signs: "+49 30-1234"
    // and "49301234" give the same key. The joined row serves only for comparison.
    return WriteOneRow(e.fname, e.lname, e.company, importedFaxNumber(e.faxnr)).toCaseFolded();
}

// A name of one text ("Ann Lee", "Mary Ann Smith"): the last word is the last
// name, the words before it the first name; a single word is a first name.
void splitFullName(const QString& full, AddressEntry& e) {
    // simplified() trims the text and reduces inner runs of blanks to one, so the last blank
    // stands directly before the last word. "Ann  Lee " becomes "Ann Lee", the blank is at 3, and
    // the parts are "Ann" and "Lee". An empty text leaves both names empty.
    const QString name = full.simplified();
    const qsizetype space = name.lastIndexOf(u' ');
    if (space < 0) {
        e.fname = name;
        return;
    }
    e.fname = name.left(space);
    e.lname = name.mid(space + 1);
}

// Returns the first rule the contact breaks, or nothing when it passes all of them; the order of
// the tests decides which reason is reported. It also changes e: once the number passes the digit
// test, faxnr holds the cleaned digits, which the caller then uses for the duplicate key and the
// result.
std::optional<SkipReason> ruleBreach(AddressEntry& e, bool unfinished, TextEncoding encoding) {
    if (unfinished)
        return SkipReason::Unfinished;
    // The number is measured as written, before its signs are removed.
    for (const QString* f : {&e.fname, &e.lname, &e.company, &e.faxnr})
        if (f->size() > kMaxImportField)
            return SkipReason::TooLong;
    if (e.faxnr.isEmpty())
        return SkipReason::NoFaxNumber;
    const QString number = importedFaxNumber(e.faxnr);
    // A number made of signs alone, such as "-", is not empty above but is empty once cleaned, and
    // is reported as NotDigits.
    if (number.isEmpty() || !ContainsOnly(number, kDigits))
        return SkipReason::NotDigits;
    e.faxnr = number;
    // The number is not tested here, nor for the encoding below, as it has already passed the
    // digit test.
    for (const QString* f : {&e.fname, &e.lname, &e.company})
        if (f->contains(kAddressSeparator))
            return SkipReason::Separator;
    // A character the code page lacks does not survive the way there and back, so a changed text
    // shows that the field would be stored altered.
    if (encoding == TextEncoding::Ansi)
        for (const QString* f : {&e.fname, &e.lname, &e.company})
            if (fromAnsi(toAnsi(*f)) != *f)
                return SkipReason::NotEncodable;
    return std::nullopt;
}

// ---- vCard ------------------------------------------------------------------------

// Physical lines of a device, each cut to kMaxVCardLine bytes (the rest of a
// longer line is read and dropped), read through one buffer.
class BoundedLines {
public:
    // readLine() keeps one byte of the buffer for a terminating zero. The two extra bytes
    // therefore leave room for 65536 bytes of text, the "\n" and that zero.
    explicit BoundedLines(QIODevice& device) : m_device(device), m_buffer(kMaxVCardLine + 2, 0) {}

    // The next line without its line end; false at the end of the device.
    // An overlong line comes back empty.
    bool next(QByteArray& line, bool& overlong) {
        overlong = false;
        qint64 got = m_device.readLine(m_buffer.data(), m_buffer.size());
        // An empty line still delivers its line end, so got is at least 1 and the line is not
        // mistaken for the end of the device.
        if (got <= 0)
            return false;
        line = QByteArray(m_buffer.constData(), got);
        // No "\n" while the device has more means the line did not fit the buffer. The rest is
        // read into the same buffer and discarded, so memory use does not grow with the line. A
        // last line without a line end stops at atEnd() and does not count as overlong.
        while (!line.endsWith('\n') && !m_device.atEnd()) {
            overlong = true;
            got = m_device.readLine(m_buffer.data(), m_buffer.size());
            if (got <= 0 || m_buffer[got - 1] == '\n')
                break;
        }
        if (overlong)
            line.clear();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return true;
    }
    // Whether the next line continues this one (a folded line starts with a
    // blank).
    bool continues() {
        char c = 0;
        // peek() leaves the byte in the device, so the following next() still gets the whole line.
        // At the end it reads nothing and the answer is false.
        return m_device.peek(&c, 1) == 1 && (c == ' ' || c == '\t');
    }

private:
    QIODevice& m_device;
    QByteArray m_buffer;
};

QString decodeLine(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error instead of keeping it
    // for a later call. The choice between UTF-8 and the code page is made for each line by
    // itself, so one line in the code page does not affect the others.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromAnsi(bytes) : text;
}

// The property's name: the text before its first ";" or ":", without a group
// ("item1.TEL"), in upper case.
QByteArray propertyName(const QByteArray& line) {
    // Works on the raw bytes, so lines that are not wanted need no decoding. The dot is searched
    // only in the part before the first ";" or ":", so dots in the value have no effect.
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    QByteArray name = line.left(end);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name.remove(0, dot + 1);
    return name.trimmed().toUpper();
}

// Must name every property that takeProperty and the BEGIN and END tests use: a line whose name is
// missing here is dropped before it is parsed.
bool isWantedProperty(const QByteArray& name) {
    return name == "BEGIN" || name == "END" || name == "FN" || name == "N" || name == "ORG" ||
           name == "TEL";
}

// How a vCard line is split: its parameters at separators outside double
// quotes (TYPE="fax,work"), a structured value (N, ORG) at separators not
// escaped by a backslash, with the escapes resolved ("\n" a line break).
enum class Split { OutsideQuotes, Unescaped };
// Always gives at least one part, an empty one for an empty text. With Unescaped, "Lee\;Co;Ann"
// gives "Lee;Co" and "Ann", and quotes are ordinary characters. With OutsideQuotes the quotes stay
// in the part, and the caller removes them.
QStringList splitAt(QStringView text, QChar sep, Split how) {
    QStringList parts;
    QString part;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (how == Split::OutsideQuotes && c == u'"')
            quoted = !quoted;
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (how == Split::Unescaped && c == u'\\' && i + 1 < text.size()) {
            const QChar n = text[++i];
            part.append(n == u'n' || n == u'N' ? QChar(u'\n') : n);
        } else if (c == sep && !quoted) {
            parts.append(part);
            part.clear();
        } else
            part.append(c);
    }
    parts.append(part);
    return parts;
}
QStringList structuredValue(QStringView value) {
    return splitAt(value, u';', Split::Unescaped);
}

struct Property {
    QByteArray name;
    QStringList types; // lower case: "fax", "work", ...
    QString value;
};

// Splits an unfolded, decoded line. The name comes from propertyName, already in upper case and
// without its group, so the text before the first ";" is not used again.
Property parseProperty(const QByteArray& name, const QString& line) {
    Property p;
    p.name = name;
    // The value starts after the first ":" outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u':' && !quoted) {
            colon = i;
            break;
        }
    }
    // Without a colon there is no value; the property comes back with its name alone.
    if (colon < 0)
        return p;
    p.value = line.mid(colon + 1);
    const QStringList params = splitAt(QStringView(line).left(colon), u';', Split::OutsideQuotes);
    // Part 0 is the property's name, so the parameters start at 1.
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QString& param = params[i];
        const qsizetype eq = param.indexOf(u'=');
        if (eq < 0) { // vCard 2.1: a bare type ("TEL;WORK;FAX:")
            p.types.append(param.trimmed().toLower());
            continue;
        }
        if (param.left(eq).trimmed().compare(u"TYPE", Qt::CaseInsensitive) != 0)
            continue;
        // Without its quotes TYPE="fax,work" splits just like TYPE=fax,work. Several TYPE
        // parameters on one line add to the same list.
        QString values = param.mid(eq + 1);
        values.remove(u'"');
        for (const QString& t : values.split(u','))
            p.types.append(t.trimmed().toLower());
    }
    return p;
}

// What has been read of one card between its BEGIN and END. The two flags record that a property
// occurred, which an empty text could not tell.
struct Card {
    qsizetype number = 0;
    QString fn, given, family, org, fax;
    bool hasN = false;
    bool hasFax = false;

    // The names from N when the card has one; else FN split, unless FN is
    // the company's name (a card of a company).
    ContactCandidate candidate(bool unfinished) const {
        ContactCandidate c{number, {}, unfinished};
        // An N with empty parts still counts as present: both names then stay empty and FN is not
        // split.
        if (hasN) {
            c.entry.fname = given;
            c.entry.lname = family;
        } else if (fn != org)
            splitFullName(fn, c.entry);
        c.entry.company = org;
        c.entry.faxnr = fax;
        return c;
    }
};

// Stores one property in the open card and ignores names it does not know. A repeated FN, N or ORG
// replaces the earlier one, while for TEL the first of type fax is kept.
void takeProperty(Card& card, const Property& p) {
    // FN is a single text; it goes through the splitter only to resolve its escapes, and the join
    // puts back any semicolon that was written unescaped.
    if (p.name == "FN")
        card.fn = structuredValue(p.value).join(u';');
    else if (p.name == "N") {
        // The family name comes first: "Lee;Ann;;;" gives family "Lee" and given "Ann". value()
        // returns an empty text for a missing part, so "N:Lee" is accepted too.
        const QStringList parts = structuredValue(p.value);
        card.family = parts.value(0);
        card.given = parts.value(1);
        card.hasN = true;
    } else if (p.name == "ORG")
        card.org = structuredValue(p.value).value(0);
    else if (p.name == "TEL" && !card.hasFax && p.types.contains(QStringLiteral("fax"))) {
        card.fax = p.value.trimmed();
        card.hasFax = true;
    }
}

} // namespace

std::span<const ColumnName> columnNames() {
    return kColumnNames;
}

// The result is the ContactColumn value as an int. The enumerators start at 0, which leaves -1
// free for an unknown header.
int columnOfHeader(const QString& header) {
    const auto found = headerTable().constFind(headerKey(header));
    return found == headerTable().constEnd() ? -1 : int(*found);
}

QString importedFaxNumber(const QString& written) {
    QString number = written.trimmed();
    // Parameters are cut only from a "tel:" number: "tel:+49-30-1234;ext=5" gives "49301234". In
    // other texts a ";" stays and makes the number fail the digit test.
    if (number.startsWith(u"tel:", Qt::CaseInsensitive)) {
        number.remove(0, 4);
        const qsizetype params = number.indexOf(u';');
        if (params >= 0)
            number.truncate(params);
    }
    QString out;
    out.reserve(number.size());
    for (const QChar c : number)
        if (!c.isSpace() && c != u'-' && c != u'.' && c != u'/' && c != u'(' && c != u')')
            out.append(c);
    // Done after the other signs are gone, so "(+49) 30" first becomes "+4930" and then "4930". A
    // plus further inside is kept and fails the digit test.
    if (out.startsWith(u'+'))
        out.remove(0, 1);
    return out;
}

// Each candidate ends in added, in skipped, or, if it is finished and wholly empty, in neither.
// Added entries hold the cleaned fields, skipped ones the entry as the reader delivered it.
ContactImport applyImportRules(const QList<ContactCandidate>& candidates,
                               const QStringList& bookLines, TextEncoding encoding) {
    QSet<QString> inBook;
    inBook.reserve(bookLines.size());
    for (const QString& line : bookLines)
        inBook.insert(contactKey(ParseOneRow(line)));
    QSet<QString> seen;
    ContactImport result;
    for (const ContactCandidate& c : candidates) {
        AddressEntry e{storableField(c.entry.fname), storableField(c.entry.lname),
                       storableField(c.entry.company), storableField(c.entry.faxnr)};
        // An empty candidate that is unfinished goes on, so that the damage in the file is
        // reported.
        if (e.isEmpty() && !c.unfinished)
            continue; // a row of empty fields is no contact
        std::optional<SkipReason> reason = ruleBreach(e, c.unfinished, encoding);
        if (!reason) {
            // The key is built after ruleBreach has accepted the entry. Only accepted contacts
            // enter seen, so a row skipped for a breach does not turn a later, valid one into a
            // repeat.
            const QString key = contactKey(e);
            if (inBook.contains(key))
                reason = SkipReason::InAddressBook;
            else if (seen.contains(key))
                reason = SkipReason::RepeatedInFile;
            else
                seen.insert(key);
        }
        if (reason)
            result.skipped.append({c.record, c.entry, *reason});
        else
            result.added.append(e);
    }
    return result;
}

QString decodeImportText(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
        bytes.startsWith("\xFE\xFF"))
        return decodeText(bytes);
    // Here the whole file is decided at once: a single invalid sequence makes all of it be read in
    // the code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromAnsi(bytes) : text;
}

// Goes through the text twice: first over the first line to choose the separator, then over all
// characters with quoted telling whether a separator or line break is data or structure.
QList<CsvRecord> parseCsv(const QString& text, const std::atomic<bool>* cancel) {
    // The separator: the most frequent of ",", ";" and tab in the first line.
    int counts[3] = {};
    constexpr char16_t kSeparators[3] = {u',', u';', u'\t'};
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote switches the state twice and so leaves it unchanged; separators inside
        // quotes are not counted.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        for (int s = 0; s < 3; ++s)
            if (!quoted && c == kSeparators[s])
                ++counts[s];
    }
    int best = 0;
    // Only a higher count wins, so a tie goes to the earlier one in the list, and a file with a
    // single column uses the comma. For Name;Fax;"a,b" the counts are 0, 2 and 0, which selects
    // ";".
    for (int s = 1; s < 3; ++s)
        if (counts[s] > counts[best])
            best = s;
    const QChar sep = kSeparators[best];

    QList<CsvRecord> records;
    CsvRecord record;
    QString field;
    // Remembers that the current field was opened by a quote, even after the closing one. It keeps
    // a second quote from opening the field again and tells a line holding only "" from a blank
    // line.
    bool fieldQuoted = false;
    qsizetype row = 0;
    quoted = false;
    const auto endField = [&] {
        record.fields.append(field);
        field.clear();
    };
    const auto endRecord = [&] {
        endField();
        // Counted before the blank test, so blank lines are left out of the records but still
        // advance the row number. A line break inside quotes does not.
        ++row;
        const bool blank = record.fields.size() == 1 && record.fields[0].isEmpty() &&
                           !fieldQuoted && !record.unfinished;
        if (!blank) {
            record.row = row;
            records.append(std::move(record));
        }
        record = CsvRecord{};
        fieldQuoted = false;
    };
    const qsizetype n = text.size();
    // A byte-order mark left in the text would otherwise become part of the first header name.
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"')
                field.append(c);
            else if (i + 1 < n && text[i + 1] == u'"') {
                // Two quotes inside a quoted field stand for one; the second is skipped so that it
                // does not close the field.
                field.append(c);
                ++i;
            } else
                quoted = false;
        } else if (c == u'"' && field.isEmpty() && !fieldQuoted) {
            // A quote opens a field only at its start. In a field such as 5" pipe it is kept as an
            // ordinary character.
            quoted = fieldQuoted = true;
        } else if (c == sep) {
            endField();
            fieldQuoted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRecord();
            if (cancel && row % 1024 == 0 && cancel->load())
                return {};
        } else
            field.append(c);
    }
    if (quoted)
        record.unfinished = true;
    // Adds the last record when the text does not end in a line break. After a final line break
    // all four conditions are false and no extra record appears.
    if (!field.isEmpty() || !record.fields.isEmpty() || fieldQuoted || record.unfinished)
        endRecord();
    return records;
}

QList<ContactCandidate> csvContacts(const QString& text, const std::atomic<bool>* cancel) {
    const QList<CsvRecord> records = parseCsv(text, cancel);
    // Tested before the header is looked at: a cancelled parse gives no records, which would
    // otherwise be reported as a missing fax column.
    if (cancel && cancel->load())
        return {};
    qsizetype first = -1, last = -1, full = -1, company = -1;
    QList<qsizetype> faxes;
    if (!records.isEmpty()) {
        const QStringList& header = records.first().fields;
        for (qsizetype i = 0; i < header.size(); ++i) {
            const int column = columnOfHeader(header[i]);
            // The first column of a kind wins and later ones are ignored. Fax columns are all
            // collected instead, in file order, for the choice made in each row.
            const auto take = [i](qsizetype& at) {
                if (at < 0)
                    at = i;
            };
            switch (column) {
            case int(ContactColumn::FirstName):
                take(first);
                break;
            case int(ContactColumn::LastName):
                take(last);
                break;
            case int(ContactColumn::FullName):
                take(full);
                break;
            case int(ContactColumn::Company):
                take(company);
                break;
            case int(ContactColumn::Fax):
                faxes.append(i);
                break;
            default:
                break;
            }
        }
    }
    // This also covers a file without records, so from here on there is a header and
    // records.size() - 1 is not negative.
    if (faxes.isEmpty())
        throw AppError(TranslatedMessage(Msg::ImportNoFaxColumn), "EImportError");

    QList<ContactCandidate> candidates;
    candidates.reserve(records.size() - 1);
    for (qsizetype r = 1; r < records.size(); ++r) {
        const CsvRecord& rec = records[r];
        // A column the header lacks and a row shorter than the header both give an empty text.
        const auto cell = [&rec](qsizetype at) {
            return at >= 0 ? rec.fields.value(at).trimmed() : QString();
        };
        ContactCandidate c{rec.row, {}, rec.unfinished};
        c.entry.fname = cell(first);
        c.entry.lname = cell(last);
        // The full name column is used only when the row has neither a first nor a last name.
        if (c.entry.fname.isEmpty() && c.entry.lname.isEmpty())
            splitFullName(cell(full), c.entry);
        c.entry.company = cell(company);
        // Assigns each fax cell in turn and stops at the first that is not empty; if all are empty
        // the number stays empty and ruleBreach reports it.
        for (const qsizetype at : faxes)
            if (!(c.entry.faxnr = cell(at)).isEmpty())
                break;
        candidates.append(std::move(c));
    }
    return candidates;
}

QList<ContactCandidate> vcardContacts(QIODevice& device, const std::atomic<bool>* cancel) {
    QList<ContactCandidate> candidates;
    BoundedLines lines(device);
    // Holds a value only between BEGIN:VCARD and its END; properties outside a card are ignored.
    std::optional<Card> card;
    qsizetype cards = 0;
    QByteArray line;
    bool overlong = false;
    for (qsizetype count = 0; lines.next(line, overlong); ++count) {
        if (cancel && count % 1024 == 0 && cancel->load())
            return {};
        // The mark would become part of the first property's name, and BEGIN would not be
        // recognised.
        if (count == 0 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        const QByteArray name = propertyName(line);
        // A property nobody reads here (a PHOTO) is passed over with its
        // folded lines, without keeping them.
        bool keep = !overlong && isWantedProperty(name);
        // Continuation lines are read even when the property is not kept, as they would otherwise
        // be taken for properties themselves. Just the one folding blank is removed: "FN:Ann"
        // followed by "  Lee" joins to "FN:Ann Lee". Joining bytes before decoding also mends a
        // character split by the fold.
        while (lines.continues()) {
            QByteArray more;
            bool moreOverlong = false;
            lines.next(more, moreOverlong);
            if (!keep)
                continue;
            // The limit applies to the joined property, so many short folded lines cannot exceed
            // it either. The property is then dropped whole, not cut.
            if (moreOverlong || line.size() + more.size() > kMaxVCardLine) {
                keep = false;
                line.clear();
            } else
                line.append(QByteArrayView(more).sliced(1));
        }
        if (!keep)
            continue;
        const Property p = parseProperty(name, decodeLine(line));
        const bool isVCard = p.value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0;
        if (p.name == "BEGIN" && isVCard) {
            if (card) // a card that never ended: the file is damaged there
                candidates.append(card->candidate(true));
            card = Card{};
            // Cards are numbered from 1 in file order, unfinished ones included.
            card->number = ++cards;
        } else if (p.name == "END" && isVCard && card) {
            candidates.append(card->candidate(false));
            card.reset();
        } else if (card)
            takeProperty(*card, p);
    }
    // The device ended inside a card.
    if (card)
        candidates.append(card->candidate(true));
    return candidates;
}

ContactImport importContactsFile(const QString& path, const QStringList& bookLines,
                                 TextEncoding encoding, const std::atomic<bool>* cancel) {
    QFile file(path);
    // Only a regular file: a pipe or a device could hold the reader for ever.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw AppError(TranslatedMessage(Msg::FileCannotOpen).arg(QDir::toNativeSeparators(path)),
                       "EFOpenError");
    // A vCard file is read as a stream; its photos may be of any size.
    QByteArray start = file.peek(64);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    // Trimming accepts blank lines before the first card, as long as the marker lies within the
    // bytes peeked at.
    if (start.trimmed().toUpper().startsWith("BEGIN:VCARD")) {
        const QList<ContactCandidate> candidates = vcardContacts(file, cancel);
        qCDebug(lcContacts) << "vCard import:" << candidates.size() << "cards";
        return applyImportRules(candidates, bookLines, encoding);
    }
    file.close();
    // CSV is parsed as one text, so the file is read whole, up to the size limit; the path is read
    // again from its start.
    FileBytes bytes = readFileBytes(path, kMaxImportCsvBytes);
    if (!bytes.ok())
        throw AppError(bytes.reason, "EReadError");
    const QList<ContactCandidate> candidates = csvContacts(decodeImportText(bytes.bytes), cancel);
    qCDebug(lcContacts) << "CSV import:" << candidates.size() << "rows";
    return applyImportRules(candidates, bookLines, encoding);
}

qsizetype addImportedContacts(const QList<AddressEntry>& contacts, const QString& bookPath) {
    AddressBook book(bookPath);
    book.read();
    QSet<QString> known;
    for (const QString& line : book.lines())
        known.insert(contactKey(ParseOneRow(line)));
    qsizetype added = 0;
    for (const AddressEntry& e : contacts) {
        if (known.contains(contactKey(e)))
            continue;
        // The key is added as well, so a contact that occurs twice in the list is appended once.
        known.insert(contactKey(e));
        book.append(WriteOneRow(e.fname, e.lname, e.company, e.faxnr));
        ++added;
    }
    // With nothing new the book is not written at all.
    if (added == 0)
        return 0;
    // The size is measured in the book's own encoding, since that decides the bytes on disk, and
    // before write(), so a book that is too large leaves the file as it was.
    if (encodeLines(book.lines(), book.encoding()).size() > AddressBook::kMaxFileBytes)
        throw AppError(
            TranslatedMessage(Msg::ImportBookTooLarge)
                .arg(QDir::toNativeSeparators(bookPath), byteCountText(AddressBook::kMaxFileBytes)),
            "EWriteError");
    book.write();
    return added;
}

QString skipReasonText(SkipReason reason) {
    // In the order of SkipReason.
    static constexpr MessageKey kTexts[] = {
        Msg::ImportSkipNoFax,    Msg::ImportSkipNotDigits,  Msg::ImportSkipInBook,
        Msg::ImportSkipRepeated, Msg::ImportSkipSeparator,  Msg::ImportSkipNotEncodable,
        Msg::ImportSkipTooLong,  Msg::ImportSkipUnfinished,
    };
    // Relies on Unfinished being the last enumerator. It ensures one text for each reason; the
    // order of the texts has to be kept by hand.
    static_assert(std::size(kTexts) == std::size_t(SkipReason::Unfinished) + 1);
    return TranslatedMessage(kTexts[std::size_t(reason)]);
}
