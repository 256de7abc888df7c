#pragma once
// The one text-file reader and writer of the program.
// Reading: a byte-order mark selects UTF-8 or UTF-16 (LE or BE); without one the
// bytes are in the 8-bit code page. Lines end with CR LF, LF or CR.
// Writing: CR LF after every line; a mark only when the encoding has one.

#include "atomicfile.h"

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

// Reads a whole text file of at most maxBytes (each kind of file names the
// bound that fits it) through readFileBytes; nullopt when it is missing, not a
// regular file or cannot be read. A larger file is not read: throws
// AppError("The file \"<path>\" is larger than <bound> and was not read.").
std::optional<TextFile> readTextFile(const QString& path, qint64 maxBytes);

// Reads the beginning of a text file: at most maxBytes, the rest of a larger
// file ignored and the result marked incomplete. nullopt when it cannot be opened.
std::optional<TextFile> readTextFileStart(const QString& path, qint64 maxBytes);

// A byte count as the error messages show it ("64 KiB", "4 MiB", "100 bytes").
QString byteCountText(qint64 bytes);

// Joins lines with CR LF after every line and encodes them.
QByteArray encodeLines(const QStringList& lines, TextEncoding encoding);
// Writes lines atomically (CR LF after every line). Throws AppError on failure.
void writeTextFile(const QString& path, const QStringList& lines,
                   TextEncoding encoding = TextEncoding::Ansi,
                   FileAccess access = FileAccess::Usual);
