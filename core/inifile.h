#pragma once
// The one ini dialect of the program, used for every ini file it reads or writes
// (settings, translation, layouts, status captions, driver info files, server
// configuration):
//  - lines are trimmed; empty lines and lines starting with ';' are skipped;
//  - "[name]" opens a section; a name met twice continues the same section;
//  - "key=value": the key is the text before the first '=', the value the text
//    after it, blanks around both removed, one pair of enclosing double or single
//    quotes stripped, at most 2047 characters kept;
//  - lines before the first section are ignored;
//  - section and key names compare without regard to case; the first
//    occurrence of a key wins;
//  - integers are decimal, or hexadecimal after "$" or "0x"; booleans are
//    integers (0 false, anything else true); any other text gives the default;
//  - a file with a UTF-16 byte-order mark stays UTF-16 when written; every other
//    file is written in the 8-bit code page; lines end with CR LF;
//  - a write creates the file, the section and the key when they are missing and
//    replaces the file atomically.
// A file larger than kMaxIniBytes is read only up to that size, so a damaged or
// hostile file cannot stall the program; such a document is never written
// back (save refuses it), so the rest of the file is never lost.

#include "textfile.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class IniDocument {
public:
    static constexpr qint64 kMaxIniBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxValueLength = 2047;

    IniDocument() = default;

    // Parses text held in memory.
    static IniDocument fromText(const QString& text, TextEncoding encoding = TextEncoding::Ansi);
    // Reads a file; a missing or unreadable file gives an empty document.
    static IniDocument load(const QString& path);
    // Reads a file; throws AppError when it exists but cannot be read.
    static IniDocument loadStrict(const QString& path);
    // Reads a file that is about to be rewritten: a missing file gives an empty
    // document; one that exists but cannot be read throws AppError("Unable to
    // write to <path>"), the error of a write that cannot be done.
    static IniDocument loadForRewrite(const QString& path);

    std::optional<QString> value(QStringView section, QStringView key) const;
    QString readString(QStringView section, QStringView key, const QString& def = {}) const;
    int readInteger(QStringView section, QStringView key, int def) const;
    bool readBool(QStringView section, QStringView key, bool def) const;

    // Sets a key in memory, keeping every other line as it was.
    void setValue(const QString& section, const QString& key, const QString& value);
    void setInteger(const QString& section, const QString& key, int value) {
        setValue(section, key, QString::number(value));
    }
    // Writes the document to path atomically. Throws AppError
    // ("Unable to write to <path>") on failure, and without touching the file
    // when the document holds only the beginning of a file over kMaxIniBytes.
    void save(const QString& path, FileAccess access = FileAccess::Usual) const;
    // False when the file was longer than kMaxIniBytes and only its beginning was read.
    bool isComplete() const { return m_complete; }

    TextEncoding encoding() const { return m_encoding; }
    const QStringList& lines() const { return m_lines; }

    // Parses an integer in the dialect's forms; nullopt when it does not parse.
    static std::optional<int> parseInteger(QStringView text);

private:
    static IniDocument fromFile(TextFile&& file);
    void reindex();
    static QString lookupKey(QStringView section, QStringView key);

    QStringList m_lines;
    TextEncoding m_encoding = TextEncoding::Ansi;
    bool m_complete = true;
    QHash<QString, QString> m_values; // "section\x1Fkey" (lower case) -> value
    QHash<QString, bool> m_sections;  // lower-case section names
};
