/*
 * Parses ini text, answers lookups and writes the text back. A document holds its content twice:
 * m_lines keeps the raw lines, which setValue edits and save writes, and m_values is the index
 * that value and the read methods use. reindex rebuilds the index from the lines, so a change to
 * m_lines has to end with it. parseLine alone interprets a line, for reindex and setValue alike,
 * so both see the same sections and keys.
 */
#include "inifile.h"

#include "ansicodec.h"
#include "atomicfile.h"
#include "errors.h"
#include "inilang.h"
#include "logging.h"

#include <QDir>
#include <QFile>

namespace {

struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;  // section name or key
    QString value; // key value, already unquoted and cut
};

ParsedLine parseLine(QStringView raw) {
    ParsedLine p;
    const QStringView line = raw.trimmed();
    if (line.isEmpty() || line.front() == u';')
        return p;
    if (line.front() == u'[') {
        // The last bracket closes the name, so "[a]b]" names the section "a]b". Without a closing
        // bracket the rest of the line is the name: "[Misc" opens "Misc".
        const qsizetype close = line.lastIndexOf(u']');
        p.kind = ParsedLine::Section;
        p.name = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed().toString();
        return p;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return p;
    const QStringView key = line.left(eq).trimmed();
    if (key.isEmpty())
        return p;
    QStringView value = line.mid(eq + 1).trimmed();
    // The size test keeps a lone quote character from counting as both ends of a pair. Blanks
    // inside the quotes survive, because trimming came before: key=" a " gives " a ".
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        value = value.mid(1, value.size() - 2);
    p.kind = ParsedLine::Key;
    p.name = key.toString();
    p.value = cutText(value.toString(), IniDocument::kMaxValueLength);
    return p;
}

} // namespace

QString IniDocument::lookupKey(QStringView section, QStringView key) {
    QString k;
    k.reserve(section.size() + key.size() + 1);
    k += section.toString().toLower();
    // The separator keeps section and key apart: without it, section "ab" with key "c" and section
    // "a" with key "bc" would share one entry.
    k += QChar(0x1F);
    k += key.toString().toLower();
    return k;
}

IniDocument IniDocument::fromText(const QString& text, TextEncoding encoding) {
    IniDocument doc;
    doc.m_encoding = encoding;
    doc.m_lines = splitLines(text);
    doc.reindex();
    return doc;
}

IniDocument IniDocument::fromFile(TextFile&& file) {
    IniDocument doc;
    doc.m_encoding = file.encoding;
    doc.m_complete = file.complete;
    doc.m_lines = std::move(file.lines);
    doc.reindex();
    return doc;
}

IniDocument IniDocument::load(const QString& path) {
    auto file = readTextFileStart(path, kMaxIniBytes);
    return file ? fromFile(std::move(*file)) : IniDocument();
}

IniDocument IniDocument::loadStrict(const QString& path) {
    if (!QFile::exists(path))
        return {};
    auto file = readTextFileStart(path, kMaxIniBytes);
    if (!file)
        throw AppError(TranslatedMessage(Msg::FileCannotOpen).arg(QDir::toNativeSeparators(path)),
                       "EFOpenError");
    return fromFile(std::move(*file));
}

IniDocument IniDocument::loadForRewrite(const QString& path) {
    try {
        return loadStrict(path);
    } catch (const AppError& e) {
        // The reason of the failed read goes to the log only, since the exception thrown next
        // replaces it with the text of a failed write.
        qCWarning(lcSettings) << "not rewritten:" << e.message();
        throw AppError(TranslatedMessage(Msg::UnableToWrite).arg(QDir::toNativeSeparators(path)),
                       "EWriteError");
    }
}

void IniDocument::reindex() {
    m_values.clear();
    m_sections.clear();
    QString section;
    bool inSection = false;
    for (const QString& raw : std::as_const(m_lines)) {
        ParsedLine p = parseLine(raw);
        if (p.kind == ParsedLine::Section) {
            section = p.name.toLower();
            inSection = true;
            m_sections.insert(section, true);
        } else if (p.kind == ParsedLine::Key && inSection) {
            const QString k = lookupKey(section, p.name);
            // QHash::insert would overwrite an entry, so the test is what makes the first
            // occurrence of a key win, also across repeated sections.
            if (!m_values.contains(k))
                m_values.insert(k, p.value);
        }
    }
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const {
    auto it = m_values.constFind(lookupKey(section, key));
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QString IniDocument::readString(QStringView section, QStringView key, const QString& def) const {
    auto v = value(section, key);
    return v ? *v : def;
}

std::optional<int> IniDocument::parseInteger(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    qlonglong v = 0;
    if (text.front() == u'$')
        v = text.mid(1).toLongLong(&ok, 16);
    else if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        v = text.mid(2).toLongLong(&ok, 16);
    else {
        // Decimal digits with an optional sign only (toLongLong would accept
        // blanks and other forms the dialect does not).
        qsizetype i = (text.front() == u'-' || text.front() == u'+') ? 1 : 0;
        // A sign with no digits after it is no number; the loop below would have nothing to
        // reject.
        if (i == text.size())
            return std::nullopt;
        for (qsizetype j = i; j < text.size(); ++j)
            if (text[j] < u'0' || text[j] > u'9')
                return std::nullopt;
        v = text.toLongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    if (text.front() == u'$' || text.startsWith(u"0x", Qt::CaseInsensitive)) {
        // Hexadecimal texts are 32-bit patterns: $FFFFFFFF is -1.
        if (v < 0 || v > 0xFFFFFFFFLL)
            return std::nullopt;
        return int(quint32(v));
    }
    // Decimal texts get the signed range, unlike hexadecimal ones: "4294967295" is refused here,
    // while "$FFFFFFFF" has already returned -1 above.
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return int(v);
}

int IniDocument::readInteger(QStringView section, QStringView key, int def) const {
    auto v = value(section, key);
    if (!v)
        return def;
    return parseInteger(*v).value_or(def);
}

bool IniDocument::readBool(QStringView section, QStringView key, bool def) const {
    auto v = value(section, key);
    if (!v)
        return def;
    auto n = parseInteger(*v);
    // "2" and "-1" are true and "0" is false; a word such as "yes" does not parse and gives def.
    return n ? *n != 0 : def;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
    const QString newLine = key + u'=' + value;
    // Find the first occurrence of the section, the key inside it, and the last
    // non-empty line of that occurrence (where a new key goes).
    qsizetype sectionStart = -1;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        ParsedLine p = parseLine(m_lines[i]);
        if (p.kind == ParsedLine::Section) {
            // Stopping here is enough even if the section comes again further down with the same
            // key: the new line goes into the first occurrence, stands above the later one and so
            // wins in reindex.
            if (sectionStart >= 0)
                break; // end of the first occurrence
            if (p.name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (p.kind == ParsedLine::Key && p.name.compare(key, Qt::CaseInsensitive) == 0) {
            m_lines[i] = newLine;
            reindex();
            return;
        }
        // Comment lines count as content here, blank lines do not. With the lines "[A]", "x=1", ""
        // and "[B]", insertAt ends at 2, so a new key lands right below "x=1" and the blank line
        // still parts the sections.
        if (!m_lines[i].trimmed().isEmpty())
            insertAt = i + 1;
    }
    if (sectionStart >= 0) {
        m_lines.insert(insertAt, newLine);
    } else {
        m_lines.append(u'[' + section + u']');
        m_lines.append(newLine);
    }
    reindex();
}

void IniDocument::save(const QString& path, FileAccess access) const {
    // This test comes before any writing, so the file on disk keeps the part that was not read.
    if (!m_complete) {
        qCWarning(lcSettings) << "not rewritten: only the first" << kMaxIniBytes << "bytes of"
                              << path << "were read";
        throw AppError(TranslatedMessage(Msg::UnableToWritePartlyRead)
                           .arg(QDir::toNativeSeparators(path))
                           .arg(kMaxIniBytes / (1024 * 1024)),
                       "EWriteError");
    }
    // A UTF-16 file stays UTF-16; every other file is written in the 8-bit code page.
    const TextEncoding enc =
        (m_encoding == TextEncoding::Utf16LE || m_encoding == TextEncoding::Utf16BE)
            ? m_encoding
            : TextEncoding::Ansi;
    writeFileAtomically(path, encodeLines(m_lines, enc), access);
}
