/*
 * Turns the bytes of a text file into lines and lines back into bytes, with the encoding carried
 * alongside so that a caller can write a file back as it was read. Reading goes through decodeText
 * and then splitLines; writing goes through encodeLines and encodeText to one atomic write. The
 * byte order mark ties both directions together: encodeText puts it in front of Unicode text, and
 * decodeText picks the encoding by it alone.
 */
#include "textfile.h"

#include "ansicodec.h"
#include "atomicfile.h"
#include "errors.h"
#include "filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

QString decodeText(QByteArrayView bytes, TextEncoding* encoding) {
    auto found = [&](TextEncoding e) {
        if (encoding)
            *encoding = e;
    };
    if (bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB &&
        uchar(bytes[2]) == 0xBF) {
        found(TextEncoding::Utf8);
        return QString::fromUtf8(bytes.sliced(3));
    }
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        found(TextEncoding::Utf16LE);
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec(bytes.sliced(2));
    }
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) {
        found(TextEncoding::Utf16BE);
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return dec(bytes.sliced(2));
    }
    // Without a mark the bytes count as the 8-bit code page, even if they happen to be valid
    // UTF-8.
    found(TextEncoding::Ansi);
    return fromAnsi(bytes);
}

QByteArray encodeText(const QString& text, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Ansi:
        return toAnsi(text);
    case TextEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE: {
        // The encoder writes no mark by default, so it is put in front by hand; without it
        // decodeText would take the result for 8-bit text.
        QStringEncoder enc(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(enc(text));
    }
    case TextEncoding::Utf16BE: {
        QStringEncoder enc(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF") + QByteArray(enc(text));
    }
    }
    return {};
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF is one break: "a\r\n\r\nb" gives "a", "" and "b", while a lone CR or LF also
            // ends a line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Text that ends in a break adds no empty last line, so the output of encodeLines splits into
    // as many lines as went in, provided no line holds a break itself.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

std::optional<TextFile> readTextFileStart(const QString& path, qint64 maxBytes) {
    // Only a regular file is read: opening a pipe waits for a writer and a
    // device may never end, which would hold the caller (often a window) for ever.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(maxBytes);
    TextFile result;
    // When maxBytes cut the file short, the last line may be partial.
    result.complete = file.atEnd();
    result.lines = splitLines(decodeText(bytes, &result.encoding));
    return result;
}

std::optional<TextFile> readTextFile(const QString& path, qint64 maxBytes) {
    const FileBytes read = readFileBytes(path, maxBytes);
    // Only an oversized file throws; other read failures give nullopt.
    if (read.error == FileBytes::Error::TooLarge)
        throw AppError(read.reason, "EReadError");
    if (!read.ok())
        return std::nullopt;
    TextFile result;
    result.lines = splitLines(decodeText(read.bytes, &result.encoding));
    return result;
}

QString byteCountText(qint64 bytes) {
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * kKiB;
    // Only exact multiples get the larger unit, so nothing is rounded: 2097152 gives "2 MiB", 1536
    // stays "1536 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0)
        return QString::number(bytes / kMiB) + QStringLiteral(" MiB");
    if (bytes >= kKiB && bytes % kKiB == 0)
        return QString::number(bytes / kKiB) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

QByteArray encodeLines(const QStringList& lines, TextEncoding encoding) {
    QString text;
    qsizetype total = 0;
    for (const QString& l : lines)
        total += l.size() + 2;
    text.reserve(total);
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    return encodeText(text, encoding);
}

void writeTextFile(const QString& path, const QStringList& lines, TextEncoding encoding,
                   FileAccess access) {
    writeFileAtomically(path, encodeLines(lines, encoding), access);
}
