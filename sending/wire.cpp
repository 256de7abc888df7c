/*
 * Stateless conversions between Qt strings or integers and protocol bytes. Integers survive a
 * round trip, but text may not: encoding replaces line breaks and everything outside ASCII.
 */
#include "wire.h"

namespace wire {

namespace {
bool isLineBreak(char16_t u) {
    return u == u'\r' || u == u'\n';
}
} // namespace

QString lineText(QStringView text) {
    QString out = text.toString();
    for (QChar& c : out)
        if (isLineBreak(c.unicode()))
            c = u' ';
    return out;
}

QByteArray encodeLine(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        out.append(isLineBreak(u) ? ' ' : u < 128 ? static_cast<char>(u) : '?');
    }
    out.append("\r\n", 2);
    return out;
}

QString decodeLine(QByteArrayView bytes) {
    if (!bytes.isEmpty() && bytes.back() == '\r')
        bytes.chop(1);
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below
        // without this cast.
        const auto u = static_cast<unsigned char>(b);
        out.append(u < 0x80 ? QChar(char16_t{u}) : QChar(QChar::ReplacementCharacter));
    }
    return out;
}

QByteArray encodeInteger(std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                           static_cast<char>(u >> 8), static_cast<char>(u)};
    return QByteArray(bytes, 4);
}

std::int32_t decodeInteger(const char bytes[4]) {
    std::uint32_t u = 0;
    // Bytes 00 00 01 02 take u through 0, 0, 1 and 258.
    for (int i = 0; i < 4; ++i)
        u = (u << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(u);
}

} // namespace wire
