/*
 * Builds the bytes of a CSV file or a vCard file in memory from a list of address book entries;
 * writing them to disk is left to the caller. Each field passes through its format's own escaping
 * before it is joined with separators, so the separators added here stay the only structural ones.
 * vCard property lines are folded last, on their UTF-8 bytes.
 */
#include "contactexport.h"

#include "textfile.h"

#include <QStringList>

namespace {

QString csvField(const QString& field) {
    const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\r') ||
                       field.contains(u'\n') || field.startsWith(u' ') || field.endsWith(u' ');
    if (!quote)
        return field;
    QString quoted = field;
    // Doubling comes before the outer quotes are added, so those stay single: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A vCard text value with its backslash escapes.
QString vcardText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, so a literal backslash followed by n in a name is not read
        // back as a line break.
        if (c == u'\\' || c == u',' || c == u';')
            out.append(u'\\');
        if (c == u'\n')
            out.append(QStringLiteral("\\n"));
        else
            out.append(c);
    }
    return out;
}

// One content line, folded: at most 75 bytes a line, a continuation line
// starting with a blank, never inside a UTF-8 character.
void appendFolded(QByteArray& out, const QString& line) {
    constexpr qsizetype kMaxBytes = 75;
    const QByteArray bytes = line.toUtf8();
    qsizetype start = 0;
    qsizetype room = kMaxBytes;
    while (bytes.size() - start > room) {
        // With 160 ASCII bytes the pieces are 75, 74 and 11 bytes long: the leading blank of a
        // continuation line counts towards its 75. A UTF-8 character has at most four bytes, so
        // cut steps back by three at most and each pass advances.
        qsizetype cut = start + room;
        while (cut > start && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut; // a continuation byte: cut before its character
        out.append(bytes.mid(start, cut - start));
        out.append("\r\n ");
        start = cut;
        room = kMaxBytes - 1;
    }
    out.append(bytes.mid(start));
    out.append("\r\n");
}

} // namespace

QByteArray contactsCsv(const QList<AddressEntry>& contacts) {
    QStringList lines;
    lines.reserve(contacts.size() + 1);
    lines.append(QStringLiteral("First Name,Last Name,Company,Fax"));
    for (const AddressEntry& e : contacts)
        lines.append(csvField(e.fname) + u',' + csvField(e.lname) + u',' + csvField(e.company) +
                     u',' + csvField(e.faxnr));
    return encodeLines(lines, TextEncoding::Utf8);
}

QByteArray contactsVCard(const QList<AddressEntry>& contacts) {
    QByteArray out;
    for (const AddressEntry& e : contacts) {
        // Trimming removes the joining blank when one of the two names is missing.
        QString fn = QString(e.fname + u' ' + e.lname).trimmed();
        if (fn.isEmpty())
            fn = e.company.isEmpty() ? e.faxnr : e.company;
        out.append("BEGIN:VCARD\r\nVERSION:4.0\r\n");
        appendFolded(out, QStringLiteral("FN:") + vcardText(fn));
        // The semicolons between the five parts of N are added after escaping; the last three
        // parts stay empty.
        appendFolded(out, QStringLiteral("N:") + vcardText(e.lname) + u';' + vcardText(e.fname) +
                              QStringLiteral(";;;"));
        if (!e.company.isEmpty())
            appendFolded(out, QStringLiteral("ORG:") + vcardText(e.company));
        appendFolded(out, QStringLiteral("TEL;TYPE=fax:") + vcardText(e.faxnr));
        out.append("END:VCARD\r\n");
    }
    return out;
}
