#pragma once
// The one text-file reader and writer of the program.
// Reading: a byte-order mark selects UTF-8 or UTF-16 (LE or BE); without one the
// bytes are in the 8-bit code page. Lines end with CR LF, LF or CR.
// Writing: CR LF after every line; a mark only when the encoding has one.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

enum class TextEncoding {
    Ansi,    // the 8-bit code page, no mark
    Utf8,    // UTF-8 with its mark
    Utf16LE, // UTF-16 little-endian with its mark
    Utf16BE, // UTF-16 big-endian with its mark
};

// Decodes file bytes; reports the encoding found through `encoding`.
QString decodeText(QByteArrayView bytes, TextEncoding* encoding = nullptr);
// Encodes text (mark included for the encodings that have one).
QByteArray encodeText(const QString& text, TextEncoding encoding);
// Splits text at CR LF, LF or CR. A final line break does not start another line.
QStringList splitLines(const QString& text);

struct TextFile {
    QStringList lines;
    TextEncoding encoding = TextEncoding::Ansi;
    // False when the file is longer than the bytes read: the lines are only its
    // beginning (the last one may be cut), so writing them back would lose the rest.
    bool complete = true;
};

// Reads a whole text file; nullopt when it cannot be opened.
// At most maxBytes are read (the rest of a larger file is ignored, and the
// result is marked incomplete).
std::optional<TextFile> readTextFile(const QString& path, qint64 maxBytes = qint64(1) << 30);

// Joins lines with CR LF after every line and encodes them.
QByteArray encodeLines(const QStringList& lines, TextEncoding encoding);
// Writes lines atomically (CR LF after every line). Throws AppError on failure.
void writeTextFile(const QString& path, const QStringList& lines,
                   TextEncoding encoding = TextEncoding::Ansi);
